// The page: a file chosen or dropped is read here, identified and decoded by
// the textfilter package, and shown; another candidate reads it again; the
// text saves as UTF-8. Nothing leaves the page.

const $ = (id) => document.getElementById(id);
const status = $('status');

let textfilter;
let current;  // { name, bytes, detection }

function show(message, isError = false) {
  status.textContent = message;
  status.classList.toggle('error', isError);
}

// The text read in one encoding, with what identification said of that
// encoding: its own answer, or the candidate's chance and language.
function render(decoded) {
  const d = current.detection;
  const chosen = decoded.encoding !== d.encoding;
  const candidate = d.candidates.find((c) => c.encoding === decoded.encoding);
  $('encoding').textContent = decoded.encoding;
  $('confidence').textContent = chosen ? String(candidate?.confidence ?? '—') : String(d.confidence);
  $('language').textContent = (chosen ? candidate?.language : d.language) ?? '—';
  $('reason').textContent = chosen ? 'chosen here' : d.reason;
  $('damage').textContent = String(decoded.damage);
  $('text').textContent = decoded.text;
  $('result').hidden = false;
}

function read(encoding) {
  try {
    const decoded = textfilter.decode(current.bytes, { encoding, binary: true });
    render(decoded);
    show(`Read ${current.bytes.length} bytes as ${decoded.encoding}.`);
  } catch (error) {
    show(error.message, true);
  }
}

async function open(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const detection = textfilter.detect(bytes, { all: true });
  current = { name: file.name, bytes, detection };
  $('name').textContent = file.name;
  const select = $('candidates');
  select.replaceChildren();
  // The candidates first, best first, then every other encoding.
  const candidates = [...detection.candidates];
  if (detection.encoding && !candidates.some((c) => c.encoding === detection.encoding)) {
    candidates.unshift({ encoding: detection.encoding, confidence: detection.confidence });
  }
  for (const c of candidates) select.append(new Option(`${c.encoding} (${c.confidence})`, c.encoding));
  const listed = new Set(candidates.map((c) => c.encoding));
  for (const name of textfilter.encodings()) {
    if (!listed.has(name)) select.append(new Option(name, name));
  }
  if (detection.type === 'empty') {
    show('The file is empty.');
    $('result').hidden = true;
    return;
  }
  if (detection.type === 'binary') show('The file does not look like text; read all the same.');
  select.value = detection.encoding ?? 'windows-1252';
  read(select.value);
}

function save() {
  const blob = new Blob([$('text').textContent], { type: 'text/plain;charset=utf-8' });
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = current.name.replace(/(\.[^.]*)?$/, '.utf8$1');
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  const file = event.dataTransfer.files[0];
  if (file) open(file);
});
$('file').addEventListener('change', (event) => {
  const file = event.target.files[0];
  if (file) open(file);
});
$('candidates').addEventListener('change', (event) => read(event.target.value));
$('save').addEventListener('click', save);

try {
  textfilter = await import('./textfilter/browser.mjs');
  show('Ready: choose or drop a file.');
  document.body.dataset.ready = 'true';
} catch (error) {
  show(`The module did not load: ${error.message}`, true);
}
