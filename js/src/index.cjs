// The package in Node, for require().

'use strict';

const { makeApi } = require('./api.cjs');
const createTextfilter = require('./textfilter_wasm.cjs');

const module_ = {};
createTextfilter(module_);  // compiled at once: ready on return

module.exports = makeApi(module_);
