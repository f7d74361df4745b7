// Types of the textfilter package.

/** Bytes: a Uint8Array (or Buffer), any other typed array or DataView, or an ArrayBuffer. */
export type Bytes = ArrayBuffer | SharedArrayBuffer | ArrayBufferView;

export interface Candidate {
  encoding: string;
  /** 0..100 */
  confidence: number;
  /** ISO 639-1, where the evidence gives one. */
  language: string | null;
}

export interface Detection {
  /** 'text', 'binary' (the bytes look like no text) or 'empty'. */
  type: 'text' | 'binary' | 'empty';
  encoding: string | null;
  /** 0..100: 100 is certain. */
  confidence: number;
  language: string | null;
  /** Why, for people. */
  reason: string;
  /** With `all`: the encodings within reach of the best, best first (at most ten). */
  candidates: Candidate[];
  /** A mixed file: valid UTF-8 and bytes in this encoding between its sequences. */
  mixedWith?: string;
}

export interface Hints {
  /** Encodings to make likelier: a name or a list of names. */
  prefer?: string | string[];
  /** Languages (ISO 639-1) whose encodings to make likelier. */
  lang?: string | string[];
}

export interface DetectOptions extends Hints {
  /** List the candidates. */
  all?: boolean;
}

export interface DecodeOptions extends Hints {
  /** Read in this encoding instead of identifying one. */
  encoding?: string;
  /** Throw a TextfilterError (code 'damaged', with the byte offset) at the first byte that cannot be read. */
  strict?: boolean;
  /** Read an input that looks binary all the same. */
  binary?: boolean;
  /** Mark right-to-left paragraphs (U+202B ... U+202C). */
  bidi?: boolean;
  /** Refuse (TextfilterError 'low-confidence') an identification below this, 0 to 100 ... */
  minConfidence?: number;
  /** ... or read such an input in this encoding instead. */
  fallback?: string;
}

export interface Decision {
  encoding: string | null;
  confidence: number;
  language: string | null;
  detection: Detection | null;
  /** U+FFFD written for bytes that could not be read. */
  damage: number;
  /** The byte offset of the first, or -1. */
  firstDamage: number;
}

export interface Decoded extends Decision {
  text: string;
}

export interface DecodeStream extends TransformStream<Bytes, string> {
  /** The decision and the damage, once the stream has ended. */
  result: Promise<Decision>;
}

export class TextfilterError extends Error {
  /** 'damaged', 'binary', 'bad-option', 'low-confidence', 'refused', 'no-memory', 'error' */
  code: string;
  /** For 'damaged': the byte offset of the first byte that could not be read. */
  offset?: number;
}

export function detect(bytes: Bytes, options?: DetectOptions): Detection;
export function decode(bytes: Bytes, options?: DecodeOptions): Decoded;
export function decodeStream(options?: DecodeOptions): DecodeStream;
/** Every encoding this build reads. */
export function encodings(): string[];
