// The package in Node, as an ES module: the module compiled as it loads.

import { createRequire } from 'node:module';

import { makeApi } from './api.mjs';

const require = createRequire(import.meta.url);
const createTextfilter = require('./textfilter_wasm.cjs');
const module = {};
createTextfilter(module);  // compiled at once: ready on return

export const { detect, decode, decodeStream, encodings, TextfilterError } = makeApi(module);
