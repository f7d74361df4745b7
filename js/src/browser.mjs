// The package in a browser or a worker, as an ES module: the module (inside
// the loader, no other file fetched) compiled before the first call.

import createTextfilter from './textfilter_wasm.mjs';
import { makeApi } from './api.mjs';

const module = await createTextfilter();

export const { detect, decode, decodeStream, encodings, TextfilterError } = makeApi(module);
