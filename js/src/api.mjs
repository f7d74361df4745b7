// The package's calls over the WebAssembly module: bytes in, the host
// library's conversion, text and its decision out. Nothing is decided here:
// this file checks what it is handed, copies it into the module and reads
// the module's answer.

// Bytes handed to the module at a time from a stream's chunk.
const PUSH_BYTES = 1 << 20;

export class TextfilterError extends Error {
  constructor(message, code, offset) {
    super(message);
    this.name = 'TextfilterError';
    this.code = code;          // 'damaged', 'binary', 'empty', 'bad-option', ...
    if (offset !== undefined) this.offset = offset;  // the byte offset of the first damage
  }
}

// A caller's bytes as one Uint8Array view: Uint8Array, Buffer, any typed
// array or DataView (its bytes), ArrayBuffer or SharedArrayBuffer. A
// detached buffer, or anything else, is refused.
function bytesOf(input, what) {
  let view;
  if (input instanceof ArrayBuffer ||
      (typeof SharedArrayBuffer !== 'undefined' && input instanceof SharedArrayBuffer)) {
    view = tryView(input, 0, undefined);
  } else if (ArrayBuffer.isView(input)) {
    view = tryView(input.buffer, input.byteOffset, input.byteLength);
  }
  if (view === undefined) {
    throw new TypeError(`${what} must be bytes (a Uint8Array, an ArrayBuffer or a view), ` +
                        'and not a detached buffer');
  }
  return view;
}

function tryView(buffer, offset, length) {
  try {
    return new Uint8Array(buffer, offset, length);
  } catch {
    return undefined;  // detached
  }
}

function hint(value, what) {
  const list = Array.isArray(value) ? value : [value];
  for (const v of list) {
    if (typeof v !== 'string' || v.includes(',') || v === '') {
      throw new TypeError(`${what} must be a name or a list of names`);
    }
  }
  return list.join(',');
}

function name(value, what) {
  if (typeof value !== 'string') throw new TypeError(`${what} must be an encoding's name`);
  return value;
}

// The package's options as the host library's named options take them.
const OPTION_NAMES = [
  ['encoding', 'encoding', (v) => name(v, 'encoding')],
  ['strict', 'strict', (v) => (v ? '1' : '0')],
  ['binary', 'binary', (v) => (v ? '1' : '0')],
  ['bidi', 'bidi', (v) => (v ? '1' : '0')],
  ['prefer', 'prefer', (v) => hint(v, 'prefer')],
  ['lang', 'lang', (v) => hint(v, 'lang')],
  ['minConfidence', 'min-confidence', (v) => {
    if (!Number.isInteger(v)) throw new TypeError('minConfidence must be an integer from 0 to 100');
    return String(v);
  }],
  ['fallback', 'fallback', (v) => name(v, 'fallback')],
];

// The shape the package gives a detection (from the module's JSON).
function detectionOf(d) {
  const out = {
    type: d.type,
    encoding: d.encoding ?? null,
    confidence: d.confidence ?? 0,
    language: d.language ?? null,
    reason: d.reason ?? '',
    candidates: (d.candidates ?? []).map((c) => ({
      encoding: c.encoding, confidence: c.confidence, language: c.language ?? null,
    })),
  };
  if (d.mixedWith) out.mixedWith = d.mixedWith;
  return out;
}

// Where more than one byte in this many of the text lies beyond ASCII, the
// string is made from UTF-16, which the engines turn into a string faster
// than they decode such UTF-8.
const UTF16_FROM = 16;
// Node's Buffer makes a string from UTF-16 faster still than TextDecoder.
const nodeBuffer = typeof Buffer === 'function' && typeof Buffer.prototype.toString === 'function'
  ? Buffer : null;

export function makeApi(module) {
  const utf8 = new TextDecoder('utf-8');
  const utf16 = new TextDecoder('utf-16le');
  const encoder = new TextEncoder();

  // Copy bytes into the module; its address (freed by the caller).
  function copyIn(bytes) {
    const at = module._tfw_alloc(bytes.length);
    if (at === 0) throw new TextfilterError('out of memory', 'no-memory');
    module.HEAPU8.set(bytes, at);  // HEAPU8 afresh: the memory may have grown
    return at;
  }

  // The module's options for the package's: a handle the caller frees.
  function optionsOf(options) {
    if (options !== undefined && (options === null || typeof options !== 'object')) {
      throw new TypeError('options must be an object');
    }
    const o = options ?? {};
    const values = [['candidates', '1']];
    for (const [key, option, text] of OPTION_NAMES) {
      if (o[key] !== undefined && o[key] !== null) values.push([option, text(o[key])]);
    }
    const handle = module._tfw_options_new();
    for (const [option, value] of values) {
      const refused = withStrings([option, value], (n, v) => module._tfw_options_set(handle, n, v));
      if (refused !== 0) {
        module._tfw_options_free(handle);
        throw failure(take(refused).json);
      }
    }
    return handle;
  }

  function withOptions(options, call) {
    const handle = optionsOf(options);
    try {
      return call(handle);
    } finally {
      module._tfw_options_free(handle);
    }
  }

  function withStrings(strings, call) {
    const pointers = strings.map((s) => copyIn(encoder.encode(s + '\0')));
    try {
      return call(...pointers);
    } finally {
      for (const p of pointers) module._tfw_free(p);
    }
  }

  // A result's JSON and text, the result freed.
  function take(result) {
    try {
      const json = JSON.parse(module.UTF8ToString(module._tfw_result_json(result)));
      return { json, text: textOf(result) };
    } finally {
      module._tfw_result_free(result);
    }
  }

  function textOf(result) {
    const size = module._tfw_result_text_size(result);
    if (size === 0) return '';
    if (module._tfw_result_text_beyond_ascii(result) * UTF16_FROM < size) {
      const at = module._tfw_result_text(result);
      return utf8.decode(module.HEAPU8.subarray(at, at + size));
    }
    const units = module._tfw_result_utf16_size(result);
    const at = module._tfw_result_utf16(result);  // after the size: the memory may have grown
    const heap = module.HEAPU8;
    if (nodeBuffer) return nodeBuffer.from(heap.buffer, at, 2 * units).toString('utf16le');
    return utf16.decode(heap.subarray(at, at + 2 * units));
  }

  function failure(json) {
    const code = json.status;
    const message = json.message ?? code;
    if (code === 'damaged') {
      return new TextfilterError(message, code, json.firstDamage);
    }
    return new TextfilterError(message, code);
  }

  function decision(json) {
    const d = json.detection ? detectionOf(json.detection) : null;
    return {
      encoding: d?.encoding ?? null,
      confidence: d?.confidence ?? 0,
      language: d?.language ?? null,
      detection: d,
      damage: json.damage ?? 0,
      firstDamage: json.firstDamage ?? -1,
    };
  }

  function detect(input, options) {
    const bytes = bytesOf(input, 'detect: the input');
    const { json } = withOptions(options, (handle) => {
      const at = copyIn(bytes);
      try {
        return take(module._tfw_detect(at, bytes.length, handle));
      } finally {
        module._tfw_free(at);
      }
    });
    if (json.status === 'empty' || json.detection?.type === 'empty') {
      return { type: 'empty', encoding: null, confidence: 0, language: null, reason: '',
               candidates: [] };
    }
    if (json.status !== 'ok' && json.status !== 'binary' && json.status !== 'low-confidence') {
      throw failure(json);
    }
    const d = detectionOf(json.detection ?? {});
    if (!options?.all) d.candidates = [];
    return d;
  }

  function decode(input, options) {
    const bytes = bytesOf(input, 'decode: the input');
    const r = withOptions(options, (handle) => {
      const at = copyIn(bytes);
      try {
        return take(module._tfw_decode(at, bytes.length, handle));
      } finally {
        module._tfw_free(at);
      }
    });
    if (r.json.status !== 'ok') throw failure(r.json);
    return { text: r.text, ...decision(r.json) };
  }

  // A TransformStream from bytes to text. Its `result` promise gives the
  // decision and the damage once the stream has ended.
  function decodeStream(options) {
    const stream = withOptions(options, (handle) => module._tfw_stream_open(handle));
    let open = true;
    let settle;
    const result = new Promise((resolve, reject) => { settle = { resolve, reject }; });
    result.catch(() => {});  // a caller that never asks is not told twice
    function close() {
      if (open) module._tfw_stream_close(stream);
      open = false;
    }
    // The stream ends in error (a transformer that throws errors both
    // sides, and the write that brought it).
    function fail(error) {
      close();
      settle.reject(error);
      throw error;
    }
    const transform = new TransformStream({
      transform(chunk, controller) {
        if (!open) return;
        let bytes;
        try {
          bytes = bytesOf(chunk, 'a chunk');
        } catch (error) {
          fail(error);
        }
        for (let from = 0; from < bytes.length || from === 0; from += PUSH_BYTES) {
          const piece = bytes.subarray(from, from + PUSH_BYTES);
          const at = copyIn(piece);
          let r;
          try {
            r = take(module._tfw_stream_push(stream, at, piece.length));
          } finally {
            module._tfw_free(at);
          }
          if (r.text) controller.enqueue(r.text);
          if (r.json.status !== 'ok') fail(failure(r.json));
          if (bytes.length === 0) break;
        }
      },
      flush(controller) {
        if (!open) return;
        const r = take(module._tfw_stream_finish(stream));
        close();
        if (r.text) controller.enqueue(r.text);
        if (r.json.status !== 'ok') fail(failure(r.json));
        settle.resolve(decision(r.json));
      },
    });
    transform.result = result;
    return transform;
  }

  function encodings() {
    return take(module._tfw_encodings()).json;
  }

  return { detect, decode, decodeStream, encodings, TextfilterError };
}
