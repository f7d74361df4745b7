// The npm package as the front-end equivalence test runs it: one file under
// options given as JSON, one JSON line out (text as hex, null on a failure;
// status, damage, first, encoding).
//
//   node js_driver.mjs PACKAGE_DIR FILE OPTIONS_JSON

import fs from 'node:fs';
import path from 'node:path';

const [packageDir, file, optionsJson] = process.argv.slice(2);
const tf = await import(path.join(packageDir, 'node.mjs'));
const options = JSON.parse(optionsJson);
const out = { text: null, status: 'ok', damage: 0, first: -1, encoding: null };
try {
  const r = tf.decode(fs.readFileSync(file), options);
  Object.assign(out, { text: Buffer.from(r.text).toString('hex'), damage: r.damage,
                       first: r.firstDamage, encoding: r.encoding });
} catch (error) {
  const statuses = { damaged: 'damaged', binary: 'binary', 'low-confidence': 'low-confidence' };
  out.status = statuses[error.code] ?? 'failed';
  if (error.code === 'damaged') Object.assign(out, { damage: 1, first: error.offset });
}
console.log(JSON.stringify(out));
