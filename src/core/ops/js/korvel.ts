// The entry module of the korvel_ops extension: it turns the host operations
// into the api that scripts import as "korvel:core" and that inline alias and
// trigger bodies see through `with (globalThis.__korvel_user_api)`.
//
// This text must stay 7-bit ASCII (extension modules are refused otherwise)
// and imports nothing but the op module. Sections of the api whose host
// operations are not built yet throw a "not available yet" error when used.

import * as __korvel_ops from "ext:core/ops";

type Op = (...args: any[]) => any;
const ops = __korvel_ops as unknown as Record<string, Op>;

// ---- op binding ----
const op_korvel_get_current_session = ops.op_korvel_get_current_session;
const op_korvel_get_session_character = ops.op_korvel_get_session_character;
const op_korvel_get_sessions = ops.op_korvel_get_sessions;
const op_korvel_session_echo = ops.op_korvel_session_echo;
const op_korvel_session_echo_styled = ops.op_korvel_session_echo_styled;
const op_korvel_insert = ops.op_korvel_insert;
const op_korvel_replace = ops.op_korvel_replace;
const op_korvel_highlight = ops.op_korvel_highlight;
const op_korvel_remove = ops.op_korvel_remove;
const op_korvel_splice = ops.op_korvel_splice;
const op_korvel_line_insert = ops.op_korvel_line_insert;
const op_korvel_line_replace = ops.op_korvel_line_replace;
const op_korvel_line_highlight = ops.op_korvel_line_highlight;
const op_korvel_line_remove = ops.op_korvel_line_remove;
const op_korvel_line_splice = ops.op_korvel_line_splice;
const op_korvel_gag = ops.op_korvel_gag;
const op_korvel_redirect = ops.op_korvel_redirect;
const op_korvel_copy = ops.op_korvel_copy;
const op_korvel_capture = ops.op_korvel_capture;
const op_korvel_get_current_line = ops.op_korvel_get_current_line;
const op_korvel_get_current_line_number = ops.op_korvel_get_current_line_number;
const op_korvel_get_current_line_styles = ops.op_korvel_get_current_line_styles;
const op_korvel_buffer_get_text = ops.op_korvel_buffer_get_text;
const op_korvel_buffer_get_styles = ops.op_korvel_buffer_get_styles;
const op_korvel_pane_split = ops.op_korvel_pane_split;
const op_korvel_pane_close = ops.op_korvel_pane_close;
const op_korvel_pane_echo = ops.op_korvel_pane_echo;
const op_korvel_pane_echo_styled = ops.op_korvel_pane_echo_styled;
const op_korvel_pane_clear = ops.op_korvel_pane_clear;
const op_korvel_pane_list = ops.op_korvel_pane_list;
const op_korvel_pane_resolve = ops.op_korvel_pane_resolve;
const op_korvel_session_reload = ops.op_korvel_session_reload;
const op_korvel_session_send = ops.op_korvel_session_send;
const op_korvel_session_send_raw = ops.op_korvel_session_send_raw;
const op_korvel_param_get = ops.op_korvel_param_get;
const op_korvel_get_settings = ops.op_korvel_get_settings;
const op_korvel_data_dir = ops.op_korvel_data_dir;
const op_korvel_gmcp_enabled = ops.op_korvel_gmcp_enabled;
const op_korvel_gmcp_send = ops.op_korvel_gmcp_send;
const op_korvel_gmcp_enable_module = ops.op_korvel_gmcp_enable_module;
const op_korvel_gmcp_disable_module = ops.op_korvel_gmcp_disable_module;
const op_korvel_gmcp_merge_keys = ops.op_korvel_gmcp_merge_keys;
const op_korvel_on = ops.op_korvel_on;
const op_korvel_off = ops.op_korvel_off;

// ---- parts of the api that are not built yet ----
function notAvailable(name: string): Error {
  return new Error("korvel: " + name + " is not available yet");
}

function unavailableFunction(name: string): (...args: unknown[]) => never {
  return function () {
    throw notAvailable(name);
  };
}

// An object whose every member throws on use. `then` reads as undefined so
// that awaiting it, or exporting it from a module, does not throw.
function unavailableObject(name: string): object {
  return new Proxy(Object.freeze({}), {
    get(_target, key) {
      if (typeof key === "symbol" || key === "then") return undefined;
      throw notAvailable(name + "." + key);
    },
  });
}

// ---- Session ----
interface Profile {
  name?: string;
  subtext?: string;
}

interface TemplateStringsLike extends ReadonlyArray<string> {
  readonly raw: readonly string[];
}

function isTemplateStrings(value: unknown): value is TemplateStringsLike {
  return Array.isArray(value) && Object.prototype.hasOwnProperty.call(value, "raw");
}

class Session {
  readonly _id: number;
  constructor(id: number) {
    this._id = id;
  }
  get id(): number {
    return this._id;
  }
  get profile(): Profile {
    return op_korvel_get_session_character(this._id);
  }
  echo(line: unknown, ...values: unknown[]): void {
    const arg = __styled_echo_arg(line, values);
    if (__isStyled(arg)) {
      const packed = __styled_echo_packed(arg);
      op_korvel_session_echo_styled(this._id, packed.text, packed.records, packed.callbacks);
    } else {
      op_korvel_session_echo(this._id, String(arg));
    }
  }
  reload(): void {
    op_korvel_session_reload(this._id);
  }
  send(line: string): void {
    op_korvel_session_send(this._id, line);
  }
  sendRaw(line: string): void {
    op_korvel_session_send_raw(this._id, line);
  }
  get mainPane(): Pane {
    return new Pane(this._id, { name: "main", kind: "terminal", isMain: true, nameId: 0, created: false });
  }
  get panes(): object {
    return __korvel_make_pane_registry(this._id);
  }
  toString(): string {
    return "Session(" + this._id + ")";
  }
}

function getCurrentSession(): Session {
  return new Session(op_korvel_get_current_session());
}

function getSessions(): Session[] {
  return (op_korvel_get_sessions() as number[]).map((id) => new Session(id));
}

function getProfile(): Profile {
  return getCurrentSession().profile;
}

function byName(name: string): Session | undefined {
  for (const s of getSessions()) {
    const profile = s.profile;
    if (profile !== undefined && profile !== null && profile.name === name) return s;
  }
  return undefined;
}

function send(line: string): void {
  getCurrentSession().send(line);
}

function sendRaw(line: string): void {
  getCurrentSession().sendRaw(line);
}

function echo(line: unknown, ...values: unknown[]): void {
  getCurrentSession().echo(line, ...values);
}

function reload(): void {
  getCurrentSession().reload();
}

function getSettings(): unknown {
  return op_korvel_get_settings();
}

function getDataDir(): string {
  return op_korvel_data_dir();
}

// ---- GMCP ----
function makeGmcp(): object {
  return Object.freeze({
    get enabled(): boolean {
      return op_korvel_gmcp_enabled();
    },
    onReady(callback: () => void): void {
      if (typeof callback !== "function") throw new TypeError("gmcp.onReady() expects a callback function");
      if (op_korvel_gmcp_enabled()) {
        callback();
        return;
      }
      onceEvent("gmcp:ready", callback);
    },
    send(name: unknown, data?: unknown): void {
      let d: string | null = null;
      if (data !== undefined) {
        const text = JSON.stringify(data);
        d = text === undefined ? "null" : text;
      }
      op_korvel_gmcp_send(String(name), d);
    },
    enableModule(name: unknown, version?: unknown): void {
      const v = typeof version === "number" && Number.isInteger(version) && version > 0 ? version : 1;
      op_korvel_gmcp_enable_module(String(name), v);
    },
    disableModule(name: unknown): void {
      op_korvel_gmcp_disable_module(String(name));
    },
    mergeKeys(...names: unknown[]): void {
      op_korvel_gmcp_merge_keys(names.map((n) => String(n)));
    },
  });
}

// One occurrence of a platform event, through the event ops.
function onceEvent(name: string, callback: () => void): void {
  let id: unknown;
  const handler = () => {
    op_korvel_off(name, id);
    callback();
  };
  id = op_korvel_on(name, handler);
}

// ---- styled text ----
// A fragment of styled text: flat runs, each with its colours and link
// (null: unset, filled by an enclosing fragment or at delivery). The brand
// lives on the prototype under a registered symbol, so the test works across
// copies of this module.
const STYLED_BRAND = Symbol.for("korvel.styledText");
const ANSI_NAMES = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"];
const ROLE_NAMES = ["default", "echo", "output", "warn"];

type Color = string | { r: number; g: number; b: number } | { color: string; bold: boolean };
type LinkSpec = { send: string } | { fn: Function };
interface StyledRun {
  text: string;
  fg: Color | null;
  bg: Color | null;
  link: LinkSpec | null;
}

class StyledTextImpl {
  readonly _runs: StyledRun[];
  constructor(runs: StyledRun[]) {
    this._runs = runs;
  }
  toString(): string {
    let out = "";
    for (const run of this._runs) out += run.text;
    return out;
  }
}
Object.defineProperty(StyledTextImpl.prototype, STYLED_BRAND, { value: true });
Object.defineProperty(StyledTextImpl.prototype, "__korvelStyled", { value: true });

function __isStyled(value: unknown): value is StyledTextImpl {
  return value !== null && typeof value === "object" && (value as any)[STYLED_BRAND] === true;
}

function colorComponent(value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.min(255, Math.max(0, Math.round(value)));
}

function __styled_check_color(color: unknown): Color {
  if (typeof color === "string") {
    if (ANSI_NAMES.includes(color) || ROLE_NAMES.includes(color)) return color;
    throw new TypeError(
      'Unknown color name "' + color + '" (expected an ANSI name or "default"/"echo"/"output"/"warn")',
    );
  }
  if (color !== null && typeof color === "object") {
    const c = color as any;
    if (typeof c.r === "number" && typeof c.g === "number" && typeof c.b === "number") {
      return { r: colorComponent(c.r), g: colorComponent(c.g), b: colorComponent(c.b) };
    }
    if (typeof c.color === "string") {
      if (ANSI_NAMES.includes(c.color)) return { color: c.color, bold: Boolean(c.bold) };
      throw new TypeError('Unknown ANSI color "' + c.color + '" in { color, bold }');
    }
  }
  throw new TypeError("Expected a color: an ANSI/theme name, { r, g, b }, or { color, bold }");
}

// A fragment from a template's strings and values under the enclosing
// colours and link; an inner fragment's own settings win.
function __styled_from_template(
  strings: TemplateStringsLike,
  values: unknown[],
  fg: Color | null,
  bg: Color | null,
  link: LinkSpec | null,
): StyledTextImpl {
  const runs: StyledRun[] = [];
  const push = (text: string, f: Color | null, b: Color | null, l: LinkSpec | null) => {
    if (text === "") return;
    const last = runs.length > 0 ? runs[runs.length - 1] : undefined;
    if (last !== undefined && last.fg === f && last.bg === b && last.link === l) {
      last.text += text;
    } else {
      runs.push({ text, fg: f, bg: b, link: l });
    }
  };
  for (let i = 0; i < strings.length; i++) {
    let piece = strings[i];
    if (piece === undefined) piece = strings.raw !== undefined && strings.raw[i] !== undefined ? strings.raw[i] : "";
    push(piece, fg, bg, link);
    if (i < values.length) {
      const value = values[i];
      if (__isStyled(value)) {
        for (const run of value._runs) {
          push(
            run.text,
            run.fg !== null ? run.fg : fg,
            run.bg !== null ? run.bg : bg,
            run.link !== null ? run.link : link,
          );
        }
      } else {
        push(String(value), fg, bg, link);
      }
    }
  }
  return new StyledTextImpl(runs);
}

const SHORTHAND_FG = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white", "default", "echo", "output", "warn"];
const SHORTHAND_BG: [string, string][] = [
  ["bgBlack", "black"],
  ["bgRed", "red"],
  ["bgGreen", "green"],
  ["bgYellow", "yellow"],
  ["bgBlue", "blue"],
  ["bgMagenta", "magenta"],
  ["bgCyan", "cyan"],
  ["bgWhite", "white"],
];

// A builder is a template tag and a function of { fg, bg } at once. Its
// shorthands build their builder on first read and keep it, so a chain used
// for every line allocates only once.
function makeStyleBuilder(fg: Color | null, bg: Color | null): any {
  const builder: any = function (first: unknown, ...rest: unknown[]) {
    if (isTemplateStrings(first)) return __styled_from_template(first, rest, fg, bg, null);
    if (first !== null && typeof first === "object") {
      const options = first as any;
      const f = options.fg !== null && options.fg !== undefined ? __styled_check_color(options.fg) : fg;
      const b = options.bg !== null && options.bg !== undefined ? __styled_check_color(options.bg) : bg;
      return makeStyleBuilder(f, b);
    }
    throw new TypeError("style(...) expects { fg?, bg? }, or use it as a template tag");
  };
  builder.fg = (color: unknown) => makeStyleBuilder(__styled_check_color(color), bg);
  builder.bg = (color: unknown) => makeStyleBuilder(fg, __styled_check_color(color));
  const cached = (name: string, make: () => unknown) => {
    Object.defineProperty(builder, name, {
      configurable: true,
      get() {
        const value = make();
        Object.defineProperty(builder, name, { value, configurable: false, writable: false });
        return value;
      },
    });
  };
  for (const name of SHORTHAND_FG) cached(name, () => makeStyleBuilder(name, bg));
  for (const [name, color] of SHORTHAND_BG) cached(name, () => makeStyleBuilder(fg, color));
  return builder;
}

const style = makeStyleBuilder(null, null);

function link(target: unknown): (strings: TemplateStringsLike, ...values: unknown[]) => StyledTextImpl {
  let spec: LinkSpec;
  if (typeof target === "string") {
    if (target === "") throw new TypeError("link() command must not be empty");
    spec = { send: target };
  } else if (typeof target === "function") {
    spec = { fn: target };
  } else {
    throw new TypeError("link() expects a command string or a click handler function");
  }
  return (strings: TemplateStringsLike, ...values: unknown[]) => __styled_from_template(strings, values, null, null, spec);
}

// What an echo takes: a value as it is, or a direct tag call made into a
// fragment with nothing set.
function __styled_echo_arg(text: unknown, values: unknown[]): unknown {
  if (isTemplateStrings(text)) return __styled_from_template(text, values, null, null, null);
  return text;
}

// The runs and handlers of one splice; the same handler gets one index.
function __styled_splice_args(fragment: StyledTextImpl, options: any): { runs: object[]; callbacks: Function[] } {
  const baseFg = options && options.fg !== null && options.fg !== undefined ? __styled_check_color(options.fg) : null;
  const baseBg = options && options.bg !== null && options.bg !== undefined ? __styled_check_color(options.bg) : null;
  const runs: object[] = [];
  const callbacks: Function[] = [];
  for (const run of fragment._runs) {
    if (run.text.indexOf("\n") >= 0) throw new TypeError("styled text spliced into a line may not contain a newline");
    if (run.text === "") continue;
    let link: object | null = null;
    if (run.link !== null) {
      if ("send" in run.link) {
        link = { send: run.link.send };
      } else {
        let index = callbacks.indexOf(run.link.fn);
        if (index < 0) {
          index = callbacks.length;
          callbacks.push(run.link.fn);
        }
        link = { cb: index };
      }
    }
    runs.push({ text: run.text, fg: run.fg !== null ? run.fg : baseFg, bg: run.bg !== null ? run.bg : baseBg, link });
  }
  return { runs, callbacks };
}

// ---- packed styled echo ----
// One text, one table of 32-bit records and one array of handlers cross per
// echo, whatever the number of runs. The table is one scratch buffer reused
// by every echo (packing and the op call are synchronous), doubled when it
// is too small.
let __packedScratch = new Uint32Array(512);

function packedRoom(words: number): void {
  if (words <= __packedScratch.length) return;
  let capacity = __packedScratch.length;
  while (capacity < words) capacity *= 2;
  const next = new Uint32Array(capacity);
  next.set(__packedScratch);
  __packedScratch = next;
}

function __styled_encode_color(color: Color | null): number {
  if (color === null) return 0;
  if (typeof color === "string") {
    const role = ROLE_NAMES.indexOf(color);
    if (role >= 0) return 0x03000000 + role;
    return 0x02000008 + ANSI_NAMES.indexOf(color);
  }
  const c = color as any;
  if (typeof c.r === "number") return 0x01000000 + (c.r << 16) + (c.g << 8) + c.b;
  return 0x02000000 + (c.bold ? 8 : 0) + ANSI_NAMES.indexOf(c.color);
}

interface PackedStyled {
  text: string;
  records: Uint32Array;
  callbacks: Function[];
}

function __styled_echo_packed(fragment: StyledTextImpl): PackedStyled {
  let pos = 2;
  let sendText = "";
  let runText = "";
  const sendLengths: number[] = [];
  const callbacks: Function[] = [];
  let lines = 0;
  let lineStart = 0;
  let runCount = 0;
  const beginLine = () => {
    packedRoom(pos + 1);
    lineStart = pos++;
    runCount = 0;
  };
  const endLine = () => {
    __packedScratch[lineStart] = runCount;
    lines++;
  };
  const pushPiece = (piece: string, fg: number, bg: number, link: number) => {
    if (piece === "") return;
    packedRoom(pos + 4);
    __packedScratch[pos] = piece.length;
    __packedScratch[pos + 1] = fg;
    __packedScratch[pos + 2] = bg;
    __packedScratch[pos + 3] = link;
    pos += 4;
    runText += piece;
    runCount++;
  };
  beginLine();
  for (const run of fragment._runs) {
    const fg = __styled_encode_color(run.fg);
    const bg = __styled_encode_color(run.bg);
    let link = 0;
    if (run.link !== null) {
      if ("send" in run.link) {
        link = 0x40000000 + sendLengths.length;
        sendText += run.link.send;
        sendLengths.push(run.link.send.length);
      } else {
        let index = callbacks.indexOf(run.link.fn);
        if (index < 0) {
          index = callbacks.length;
          callbacks.push(run.link.fn);
        }
        link = 0x80000000 + index;
      }
    }
    if (run.text.indexOf("\n") < 0) {
      pushPiece(run.text, fg, bg, link);
    } else {
      const pieces = run.text.split("\n");
      for (let i = 0; i < pieces.length; i++) {
        if (i > 0) {
          endLine();
          beginLine();
        }
        pushPiece(pieces[i], fg, bg, link);
      }
    }
  }
  endLine();
  packedRoom(pos + sendLengths.length);
  for (const length of sendLengths) __packedScratch[pos++] = length;
  __packedScratch[0] = lines;
  __packedScratch[1] = sendLengths.length;
  return { text: sendText + runText, records: __packedScratch.subarray(0, pos), callbacks };
}

// ---- lines ----
// Offsets are bytes of the line's UTF-8 text; the text searches find their
// target by string and turn its position into bytes.
function __utf8ByteLength(s: string): number {
  let n = 0;
  for (let i = 0; i < s.length; i++) {
    const unit = s.charCodeAt(i);
    if (unit < 0x80) {
      n += 1;
    } else if (unit < 0x800) {
      n += 2;
    } else if (unit >= 0xd800 && unit <= 0xdbff) {
      n += 4;
      i++;
    } else {
      n += 3;
    }
  }
  return n;
}

// The line in flight (number null) or a numbered line of the main pane. A
// handle holds only its number.
class Line {
  _lineNumber: number | null;
  constructor(lineNumber: number | null) {
    this._lineNumber = lineNumber;
  }
  get _isCurrent(): boolean {
    return this._lineNumber === null;
  }
  _splice(text: StyledTextImpl, begin: unknown, end: unknown, options: unknown): void {
    const { runs, callbacks } = __styled_splice_args(text, options);
    if (this._isCurrent) op_korvel_splice(runs, begin, end, callbacks);
    else op_korvel_line_splice(this._lineNumber, runs, begin, end, callbacks);
  }
  insert(text: unknown, begin: unknown, end: unknown = begin, options: any = {}): void {
    if (__isStyled(text)) return this._splice(text, begin, end, options);
    const fg = options.fg || null;
    const bg = options.bg || null;
    if (this._isCurrent) op_korvel_insert(text, begin, end, fg, bg);
    else op_korvel_line_insert(this._lineNumber, text, begin, end, fg, bg);
  }
  replaceAt(text: unknown, begin: unknown, end: unknown): void {
    if (__isStyled(text)) return this._splice(text, begin, end, {});
    if (this._isCurrent) op_korvel_replace(text, begin, end);
    else op_korvel_line_replace(this._lineNumber, text, begin, end);
  }
  highlightAt(begin: unknown, end: unknown, options: any = {}): void {
    const fg = options.fg || null;
    const bg = options.bg || null;
    if (this._isCurrent) op_korvel_highlight(begin, end, fg, bg);
    else op_korvel_line_highlight(this._lineNumber, begin, end, fg, bg);
  }
  removeAt(begin: unknown, end: unknown): void {
    if (this._isCurrent) op_korvel_remove(begin, end);
    else op_korvel_line_remove(this._lineNumber, begin, end);
  }
  _find(str: string): [number, number] | null {
    const text = this.text;
    const at = text.indexOf(str);
    if (at < 0) return null;
    const begin = __utf8ByteLength(text.slice(0, at));
    return [begin, begin + __utf8ByteLength(str)];
  }
  replace(oldStr: string, newStr: unknown): boolean {
    const range = this._find(oldStr);
    if (range === null) return false;
    this.replaceAt(newStr, range[0], range[1]);
    return true;
  }
  highlight(str: string, options: any = {}): boolean {
    const range = this._find(str);
    if (range === null) return false;
    this.highlightAt(range[0], range[1], options);
    return true;
  }
  remove(str: string): boolean {
    const range = this._find(str);
    if (range === null) return false;
    this.removeAt(range[0], range[1]);
    return true;
  }
  gag(): void {
    if (this._isCurrent) op_korvel_gag();
  }
  redirect(pane: unknown): void {
    if (!this._isCurrent) return;
    const [nameId, name] = __korvel_pane_route_arg(pane);
    op_korvel_redirect(nameId, name);
  }
  copy(pane: unknown): void {
    if (!this._isCurrent) return;
    const [nameId, name] = __korvel_pane_route_arg(pane);
    op_korvel_copy(nameId, name);
  }
  get text(): string {
    if (this._isCurrent) return op_korvel_get_current_line();
    const text = op_korvel_buffer_get_text(this._lineNumber);
    return text === null ? "" : text;
  }
  get styles(): unknown {
    if (this._isCurrent) return op_korvel_get_current_line_styles();
    const styles = op_korvel_buffer_get_styles(this._lineNumber);
    return styles === null ? undefined : styles;
  }
  get number(): number {
    if (this._isCurrent) return op_korvel_get_current_line_number();
    return this._lineNumber as number;
  }
}

const line = new Line(null);
const buffer = {
  line(lineNumber: number): Line {
    return new Line(lineNumber);
  },
};
const capture = op_korvel_capture;

// ---- panes ----
interface PaneInfoWire {
  name: string;
  kind: "terminal" | "widgets";
  isMain: boolean;
  nameId: number | null;
  created?: boolean;
}

class Pane {
  _sessionId: number;
  _name: string;
  _kind: "terminal" | "widgets";
  _isMain: boolean;
  _nameId: number | null;
  created: boolean | undefined;
  constructor(sessionId: number, info: PaneInfoWire) {
    this._sessionId = sessionId;
    this._name = info.name;
    this._kind = info.kind;
    this._isMain = info.isMain;
    this._nameId = info.nameId;
    this.created = info.created;
  }
  get name(): string {
    return this._name;
  }
  get kind(): string {
    return this._kind;
  }
  get isMain(): boolean {
    return this._isMain;
  }
  echo(text: unknown, ...values: unknown[]): void {
    const arg = __styled_echo_arg(text, values);
    if (__isStyled(arg)) {
      const packed = __styled_echo_packed(arg);
      op_korvel_pane_echo_styled(this._sessionId, this._name, packed.text, packed.records, packed.callbacks);
    } else {
      op_korvel_pane_echo(this._sessionId, this._name, String(arg));
    }
  }
  clear(): void {
    op_korvel_pane_clear(this._sessionId, this._name);
  }
  close(): void {
    op_korvel_pane_close(this._sessionId, this._name);
  }
  split(direction: unknown, spec: unknown): Pane {
    return __korvel_pane_split(this._sessionId, this._name, direction, spec);
  }
}

const SPLIT_DIRECTIONS = ["left", "right", "top", "bottom"];

function __korvel_pane_split(sessionId: number, refName: string, direction: unknown, spec: unknown): Pane {
  if (typeof direction !== "string" || !SPLIT_DIRECTIONS.includes(direction)) {
    throw new TypeError('direction must be one of "left" | "right" | "top" | "bottom"');
  }
  if (spec === null || typeof spec !== "object" || typeof (spec as any).name !== "string") {
    throw new TypeError("spec must be an object of the form { name, width?, height?, terminal?, titleBar? }");
  }
  const s = spec as any;
  const info = op_korvel_pane_split(sessionId, refName, direction, {
    name: s.name,
    width: typeof s.width === "number" ? s.width : null,
    height: typeof s.height === "number" ? s.height : null,
    terminal: s.terminal === undefined ? null : Boolean(s.terminal),
    titleBar: typeof s.titleBar === "string" ? s.titleBar : null,
  });
  return new Pane(sessionId, info);
}

// The view of a session's panes: get, list and exists, and any other
// string key read as a pane lookup. "then" reads as undefined so that the
// view is never taken for a promise.
function __korvel_make_pane_registry(sessionId: number): object {
  const methods = {
    get(name: unknown): Pane | undefined {
      const info = op_korvel_pane_resolve(sessionId, String(name));
      return info === null || info === undefined ? undefined : new Pane(sessionId, info);
    },
    list(): Pane[] {
      return (op_korvel_pane_list(sessionId) as PaneInfoWire[]).map((info) => new Pane(sessionId, info));
    },
    exists(name: unknown): boolean {
      const info = op_korvel_pane_resolve(sessionId, String(name));
      return info !== null && info !== undefined;
    },
  };
  return new Proxy(methods, {
    get(target, key) {
      if (typeof key !== "string" || key === "then") return undefined;
      if (Object.prototype.hasOwnProperty.call(target, key)) return (target as any)[key];
      return target.get(key);
    },
  });
}

function __korvel_pane_route_arg(pane: unknown): [number, string] {
  if (pane instanceof Pane) {
    if (pane._sessionId !== op_korvel_get_current_session()) {
      throw new TypeError("a Pane belonging to another session cannot be used to route this session's lines");
    }
    return [pane._nameId === null ? -1 : pane._nameId, pane._name];
  }
  if (typeof pane === "string") return [-1, pane];
  throw new TypeError("expected a Pane or a pane name");
}

// ---- the api object ----
const vars = unavailableObject("vars");
const userAutomations = unavailableObject("userAutomations");
const events = unavailableObject("events");

interface CreatorRecord {
  kind: string;
}

function __korvel_make_api(creator: CreatorRecord) {
  // Kept for the creator-bound members (automations, interop), which act in
  // the creator's name once they are built.
  void JSON.stringify(creator);
  const gmcp = makeGmcp();
  return {
    get session(): Session {
      return getCurrentSession();
    },
    get id(): number {
      return getCurrentSession().id;
    },
    get mapper(): unknown {
      return (globalThis as Record<string, unknown>).mapper;
    },
    send,
    sendRaw,
    echo,
    reload,
    style,
    link,
    capture,
    line,
    buffer,
    vars,
    byName,
    getSessions,
    getProfile,
    getSettings,
    getDataDir,
    userAutomations,
    createAlias: unavailableFunction("createAlias"),
    createTrigger: unavailableFunction("createTrigger"),
    createTriggers: unavailableFunction("createTriggers"),
    createTimer: unavailableFunction("createTimer"),
    createHotkey: unavailableFunction("createHotkey"),
    triggers: unavailableObject("triggers"),
    aliases: unavailableObject("aliases"),
    timers: unavailableObject("timers"),
    hotkeys: unavailableObject("hotkeys"),
    createState: unavailableFunction("createState"),
    createEvent: unavailableFunction("createEvent"),
    createProcedure: unavailableFunction("createProcedure"),
    createDerived: unavailableFunction("createDerived"),
    events,
    gmcp,
  };
}

export type KorvelCoreApi = ReturnType<typeof __korvel_make_api>;

// ---- globals ----
function installGlobal(name: string, value: unknown): void {
  Object.defineProperty(globalThis, name, { value, writable: false, enumerable: false, configurable: false });
}

installGlobal("__korvel_create_api", __korvel_make_api);
// Frozen: inline bodies are compiled against its member list.
installGlobal("__korvel_user_api", Object.freeze(__korvel_make_api({ kind: "user" })));
installGlobal("__korvel_param_get", function (specifier: unknown, key: unknown): unknown {
  const value = op_korvel_param_get(specifier, key);
  return value === null ? undefined : value;
});
installGlobal("__korvel_store", unavailableObject("__korvel_store"));
installGlobal("__korvel_interop_consumer", unavailableObject("__korvel_interop_consumer"));
