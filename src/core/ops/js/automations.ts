// The run-time automations of one api object: createAlias, createTrigger,
// createTriggers, createTimer and createHotkey, their handles and the four
// registries. Aliases, triggers and hotkeys live in the session runtime
// through the automation ops; timers are the runtime's own setTimeout and
// setInterval. Every check throws its TypeError before any op that changes
// something is called.
//
// This text must stay 7-bit ASCII and imports nothing but the op module.

import * as __korvel_ops from "ext:core/ops";

type Op = (...args: any[]) => any;
const ops = __korvel_ops as unknown as Record<string, Op>;
const op_korvel_create_simple_alias = ops.op_korvel_create_simple_alias;
const op_korvel_create_javascript_function_alias = ops.op_korvel_create_javascript_function_alias;
const op_korvel_create_simple_trigger = ops.op_korvel_create_simple_trigger;
const op_korvel_create_javascript_function_trigger = ops.op_korvel_create_javascript_function_trigger;
const op_korvel_set_alias_enabled = ops.op_korvel_set_alias_enabled;
const op_korvel_set_trigger_enabled = ops.op_korvel_set_trigger_enabled;
const op_korvel_remove_alias = ops.op_korvel_remove_alias;
const op_korvel_remove_trigger = ops.op_korvel_remove_trigger;
const op_korvel_get_alias = ops.op_korvel_get_alias;
const op_korvel_get_trigger = ops.op_korvel_get_trigger;
const op_korvel_list_aliases = ops.op_korvel_list_aliases;
const op_korvel_list_triggers = ops.op_korvel_list_triggers;
const op_korvel_alias_exists = ops.op_korvel_alias_exists;
const op_korvel_trigger_exists = ops.op_korvel_trigger_exists;
const op_korvel_create_hotkey = ops.op_korvel_create_hotkey;
const op_korvel_remove_hotkey = ops.op_korvel_remove_hotkey;
const op_korvel_hotkey_key_text = ops.op_korvel_hotkey_key_text;
const op_korvel_validate_name = ops.op_korvel_validate_name;
const op_korvel_session_echo = ops.op_korvel_session_echo;
const op_korvel_get_current_session = ops.op_korvel_get_current_session;

type CreatorId = () => number;

// ---- checks shared by the create functions ----
function isObject(value: unknown): value is Record<string, any> {
  return typeof value === "object" && value !== null;
}

function requireOptions(options: unknown): Record<string, any> {
  if (!isObject(options)) throw new TypeError("Options must be an object");
  return options;
}

function optionError(key: string, rest: string): TypeError {
  return new TypeError('Option "' + key + '" ' + rest);
}

function requireBoolean(options: Record<string, any>, key: string): void {
  if (options[key] !== undefined && typeof options[key] !== "boolean") throw optionError(key, "must be a boolean");
}

function refuseUnexpected(options: Record<string, any>, allowed: readonly string[]): void {
  const unexpected = Object.keys(options).filter((key) => !allowed.includes(key));
  if (unexpected.length > 0) throw new TypeError("Unexpected option(s): " + unexpected.join(", "));
}

function selfLimit(options: Record<string, any>, key: string): number {
  const value = options[key];
  if (value === undefined) return 0;
  if (typeof value !== "number" || !Number.isInteger(value) || value < 1) {
    throw optionError(key, "must be a positive integer");
  }
  return value;
}

function requireScript(script: unknown): void {
  if (typeof script !== "string" && typeof script !== "function") {
    throw new TypeError("Script must be a string or function");
  }
}

function requireHandler(handler: unknown): void {
  if (typeof handler !== "function") throw new TypeError("Handler must be a function");
}

// An explicit name must pass the name rule; a derived one is used as made.
function resolveName(options: Record<string, any>, derived: () => string): string {
  if (!("name" in options) || options.name === undefined) return derived();
  const name = options.name;
  if (typeof name !== "string") throw new TypeError("Name must be a string. You provided: " + typeof name);
  const problem = op_korvel_validate_name(name);
  if (problem !== null) throw new TypeError(problem as string);
  return name;
}

// The matcher takes i, m and s as inline groups; it reads every pattern as
// Unicode already, so u needs nothing. Any other flag would change what the
// user meant in a way the matcher cannot follow.
const INLINE_FLAGS = "ims";

function source(pattern: unknown): unknown {
  if (!(pattern instanceof RegExp)) return pattern;
  let inline = "";
  for (const flag of pattern.flags) {
    if (INLINE_FLAGS.includes(flag)) {
      inline += flag;
    } else if (flag !== "u") {
      throw new TypeError(
        "Pattern /" + pattern.source + "/" + pattern.flags + ': the flag "' + flag +
        '" is not supported (triggers and aliases take i, m, s and u)');
    }
  }
  return inline === "" ? pattern.source : "(?" + inline + ")" + pattern.source;
}

// A derived name shows the pattern as written, without its flags.
function nameSource(pattern: unknown): unknown {
  return pattern instanceof RegExp ? pattern.source : pattern;
}

function listOf(list: unknown): unknown[] {
  if (list === undefined || list === null) return [];
  return Array.isArray(list) ? list : [list];
}

// ---- the name-first form ----
const NEW_FORMS: Record<string, string> = {
  createAlias: 'createAlias(patterns, script, { name: "..." })',
  createTrigger: 'createTrigger(patterns, script, { name: "..." })',
  createTimer: 'createTimer({ ...options, name: "..." }, handler)',
  createHotkey: 'createHotkey(keySpec, handler, { name: "..." })',
};

function makeNotifier(producer: string): (fn: string) => void {
  const told = new Set<string>();
  return (fn: string) => {
    if (told.has(fn)) return;
    told.add(fn);
    const text =
      "[deprecated] " + fn + " was called name-first (from " + producer +
      "): the name argument moved into options -- " + NEW_FORMS[fn] + ". The old form stops working in korvel 0.5.";
    try {
      op_korvel_session_echo(op_korvel_get_current_session(), text);
    } catch {
      // A creator that may not echo still gets its automation.
    }
  };
}

function foldName(fn: string, name: unknown, options: unknown): Record<string, any> {
  if (options !== undefined && !isObject(options)) throw new TypeError("Options must be an object");
  if (isObject(options) && options.name !== undefined) {
    throw new TypeError(fn + ": a positional name and options.name cannot both be given");
  }
  return Object.assign({}, options, { name });
}

// ---- handles ----
interface AutomationOps {
  get: Op;
  setEnabled: Op;
  remove: Op;
}
const ALIAS_OPS: AutomationOps = {
  get: op_korvel_get_alias,
  setEnabled: op_korvel_set_alias_enabled,
  remove: op_korvel_remove_alias,
};
const TRIGGER_OPS: AutomationOps = {
  get: op_korvel_get_trigger,
  setEnabled: op_korvel_set_trigger_enabled,
  remove: op_korvel_remove_trigger,
};

// Holds nothing of the automation: every read asks the runtime.
class RuntimeAutomation {
  readonly name: string;
  readonly created?: boolean;
  #creator: number;
  #ops: AutomationOps;
  constructor(ops: AutomationOps, name: string, creator: number, created?: boolean) {
    this.#ops = ops;
    this.#creator = creator;
    this.name = name;
    if (created !== undefined) this.created = created;
  }
  get enabled(): boolean {
    const view = this.#ops.get(this.#creator, this.name);
    return view === null ? false : view.enabled;
  }
  set enabled(value: boolean) {
    this.#ops.setEnabled(this.#creator, this.name, value);
  }
  get pattern(): string {
    const view = this.#ops.get(this.#creator, this.name);
    return view === null ? "" : view.pattern;
  }
  delete(): void {
    this.#ops.remove(this.#creator, this.name);
  }
}

class Alias extends RuntimeAutomation {
  constructor(name: string, creator: number, created?: boolean) {
    super(ALIAS_OPS, name, creator, created);
  }
}

class Trigger extends RuntimeAutomation {
  constructor(name: string, creator: number, created?: boolean) {
    super(TRIGGER_OPS, name, creator, created);
  }
}

class Timer {
  #name: string;
  #intervalMs: number;
  #repeat: boolean;
  #fireLimit: number;
  #handler: () => unknown;
  #map: Map<string, Timer>;
  #fires = 0;
  #handle: unknown = undefined;
  #enabled = false;
  constructor(name: string, options: Record<string, any>, handler: () => unknown, map: Map<string, Timer>) {
    this.#name = name;
    this.#intervalMs = options.intervalMs;
    this.#repeat = Boolean(options.repeat);
    this.#fireLimit = options.fireLimit ?? 0;
    this.#handler = handler;
    this.#map = map;
    this.#start();
  }
  get name(): string {
    return this.#name;
  }
  get enabled(): boolean {
    return this.#enabled;
  }
  set enabled(value: boolean) {
    if (value) this.#start();
    else this.#stop();
  }
  delete(): void {
    this.#stop();
    if (this.#map.get(this.#name) === this) this.#map.delete(this.#name);
  }
  #start(): void {
    if (this.#enabled) return;
    this.#enabled = true;
    const tick = () => this.#tick();
    this.#handle = this.#repeat ? setInterval(tick, this.#intervalMs) : setTimeout(tick, this.#intervalMs);
  }
  #stop(): void {
    if (!this.#enabled) return;
    this.#enabled = false;
    if (this.#repeat) clearInterval(this.#handle as any);
    else clearTimeout(this.#handle as any);
    this.#handle = undefined;
  }
  #tick(): void {
    this.#fires += 1;
    try {
      this.#handler();
    } finally {
      if (!this.#repeat || (this.#fireLimit > 0 && this.#fires >= this.#fireLimit)) this.delete();
    }
  }
}

interface KeySpec {
  key: string;
  modifiers?: string[];
}

const MODIFIER_NAMES = ["CTRL", "SHIFT", "ALT", "SUPER"];

// The key and modifiers in the forms the command line matches: a modifier
// name in any case, a plain character, a named key in any case, or a stored
// key text. What the command line would not recognise is refused here, as
// it would otherwise bind a key the script never named.
function boundKeys(spec: KeySpec): KeySpec {
  const key = op_korvel_hotkey_key_text(spec.key);
  if (key === null) {
    throw new TypeError(
      "Unknown key " + JSON.stringify(spec.key) + ': give one character ("h"), a key name ("F5", "ArrowUp") or "Code(KeyH)"');
  }
  const written = spec.modifiers ?? [];
  if (!Array.isArray(written)) throw new TypeError("modifiers must be an array of modifier names");
  const modifiers = written.map((m: unknown) => {
    const upper = typeof m === "string" ? m.toUpperCase() : "";
    if (!MODIFIER_NAMES.includes(upper)) {
      const shown = typeof m === "string" ? JSON.stringify(m) : "of type " + typeof m;
      throw new TypeError("Unknown modifier " + shown + ": use ctrl, shift, alt or super");
    }
    return upper;
  });
  return { key, modifiers };
}

class Hotkey {
  #name: string;
  #spec: KeySpec;
  #handler: Function;
  #creator: number;
  #map: Map<string, Hotkey>;
  #enabled: unknown = false;
  constructor(name: string, spec: KeySpec, handler: Function, creator: number, map: Map<string, Hotkey>) {
    this.#name = name;
    this.#spec = spec;
    this.#handler = handler;
    this.#creator = creator;
    this.#map = map;
    this.enabled = true;
  }
  get name(): string {
    return this.#name;
  }
  get enabled(): boolean {
    return this.#enabled as boolean;
  }
  set enabled(value: boolean) {
    if (value === this.#enabled) return;
    this.#enabled = value;
    if (value) {
      op_korvel_create_hotkey(this.#creator, this.#name, this.#spec.key, this.#spec.modifiers ?? [], this.#handler);
    } else {
      op_korvel_remove_hotkey(this.#creator, this.#name);
    }
  }
  delete(): void {
    if (this.#enabled) {
      op_korvel_remove_hotkey(this.#creator, this.#name);
      this.#enabled = false;
    }
    if (this.#map.get(this.#name) === this) this.#map.delete(this.#name);
  }
}

function mapRegistry<T>(map: Map<string, T>): object {
  return Object.freeze({
    get: (name: unknown) => map.get(String(name)),
    list: () => [...map.keys()],
    exists: (name: unknown) => map.has(String(name)),
  });
}

// ---- the api members ----
const ALIAS_OPTIONS = ["name", "singleton", "fireLimit"];
const TRIGGER_OPTIONS = ["name", "prompt", "enabled", "singleton", "fireLimit", "lineLimit"];

function oldAliasForm(args: unknown[]): boolean {
  return args.length >= 4 || typeof args[2] === "string" || typeof args[2] === "function";
}

export function makeAutomationApi(creatorId: CreatorId, producer: string) {
  const notify = makeNotifier(producer);
  const timers = new Map<string, Timer>();
  const hotkeys = new Map<string, Hotkey>();

  function createAlias(...args: unknown[]): Alias {
    let [patterns, script, options] = args;
    if (oldAliasForm(args)) {
      notify("createAlias");
      [patterns, script, options] = [args[1], args[2], foldName("createAlias", args[0], args[3])];
    }
    const opts = requireOptions(options === undefined ? {} : options);
    requireBoolean(opts, "singleton");
    requireScript(script);
    refuseUnexpected(opts, ALIAS_OPTIONS);
    const fireLimit = selfLimit(opts, "fireLimit");
    const written = Array.isArray(patterns) ? patterns : [patterns];
    const list = written.map(source);
    const name = resolveName(opts, () => written.map(nameSource).join(" | "));
    const id = creatorId();
    const singleton = opts.singleton ?? false;
    const created =
      typeof script === "function"
        ? op_korvel_create_javascript_function_alias(id, name, list, script, singleton, fireLimit, String(script))
        : op_korvel_create_simple_alias(id, name, list, script, singleton, fireLimit);
    return new Alias(name, id, created);
  }

  function createTrigger(...args: unknown[]): Trigger {
    let [patterns, script, options] = args;
    if (oldAliasForm(args)) {
      notify("createTrigger");
      [patterns, script, options] = [args[1], args[2], foldName("createTrigger", args[0], args[3])];
    }
    const opts = requireOptions(options === undefined ? {} : options);
    for (const key of ["prompt", "enabled", "singleton"]) requireBoolean(opts, key);
    refuseUnexpected(opts, TRIGGER_OPTIONS);
    if (typeof patterns !== "string" && !(patterns instanceof RegExp) && !isObject(patterns)) {
      throw new TypeError("Patterns must be a string, RegExp, or an object with pattern properties");
    }
    requireScript(script);
    let writtenPlain: unknown[] = [];
    let writtenRaw: unknown[] = [];
    let writtenAnti: unknown[] = [];
    if (typeof patterns === "string" || patterns instanceof RegExp) {
      writtenPlain = [patterns];
    } else if (!Array.isArray(patterns)) {
      writtenPlain = listOf(patterns.patterns);
      writtenRaw = listOf(patterns.rawPatterns);
      writtenAnti = listOf(patterns.antiPatterns);
    }
    const plain = writtenPlain.map(source);
    const raw = writtenRaw.map(source);
    const anti = writtenAnti.map(source);
    if (plain.length === 0 && raw.length === 0) {
      throw new TypeError("At least one pattern or raw pattern must be provided");
    }
    const name = resolveName(opts, () => [...writtenPlain, ...writtenRaw].map(nameSource).join(" | "));
    const fireLimit = selfLimit(opts, "fireLimit");
    const lineLimit = selfLimit(opts, "lineLimit");
    const id = creatorId();
    const prompt = opts.prompt ?? false;
    const enabled = opts.enabled ?? true;
    const singleton = opts.singleton ?? false;
    const created =
      typeof script === "function"
        ? op_korvel_create_javascript_function_trigger(
            id, name, plain, raw, anti, script, prompt, enabled, singleton, fireLimit, lineLimit, String(script))
        : op_korvel_create_simple_trigger(
            id, name, plain, raw, anti, script, prompt, enabled, singleton, fireLimit, lineLimit);
    return new Trigger(name, id, created);
  }

  // Each entry's key is its explicit name; one that fails throws, and those
  // made before it stay.
  function createTriggers(definitions: Record<string, any>): Record<string, Trigger> {
    // A string would be walked index by index.
    if (!isObject(definitions)) throw new TypeError("Definitions must be an object");
    const out: Record<string, Trigger> = {};
    for (const key of Object.keys(definitions)) {
      const def = definitions[key];
      if (!isObject(def)) throw new TypeError("Definition " + JSON.stringify(key) + " must be an object");
      const patterns: Record<string, unknown> = {};
      for (const list of ["patterns", "rawPatterns", "antiPatterns"]) {
        if (def[list]) patterns[list] = def[list];
      }
      const options: Record<string, unknown> = { name: key };
      for (const option of ["prompt", "enabled", "singleton", "fireLimit", "lineLimit"]) {
        if (def[option] !== undefined) options[option] = def[option];
      }
      out[key] = createTrigger(patterns, def.script, options);
    }
    return out;
  }

  function createTimer(...args: unknown[]): Timer {
    let [options, callback] = args;
    if (typeof args[0] === "string") {
      notify("createTimer");
      [options, callback] = [foldName("createTimer", args[0], args[1]), args[2]];
    }
    const opts = requireOptions(options);
    const interval = opts.intervalMs;
    if (typeof interval !== "number" || !(interval >= 0)) throw optionError("intervalMs", "must be a non-negative number");
    requireHandler(callback);
    const name = resolveName(opts, () => interval + "ms: " + String(callback).replace(/\s+/g, " "));
    timers.get(name)?.delete();
    const timer = new Timer(name, opts, callback as () => unknown, timers);
    timers.set(name, timer);
    return timer;
  }

  function createHotkey(...args: unknown[]): Hotkey {
    let [spec, handler, options] = args;
    if (typeof args[0] === "string") {
      notify("createHotkey");
      [spec, handler, options] = [args[1], args[2], { name: args[0] }];
    }
    if (!isObject(spec) || typeof spec.key !== "string") {
      throw new TypeError("keySpec must be an object of the form { key, modifiers? }");
    }
    requireHandler(handler);
    const opts = requireOptions(options === undefined ? {} : options);
    refuseUnexpected(opts, ["name"]);
    const keySpec = spec as KeySpec;
    const bound = boundKeys(keySpec);
    const name = resolveName(opts, () => {
      const modifiers = (keySpec.modifiers ?? []).map((m) => String(m).toLowerCase()).sort();
      return [...modifiers, keySpec.key].join("+");
    });
    hotkeys.get(name)?.delete();
    const hotkey = new Hotkey(name, bound, handler as Function, creatorId(), hotkeys);
    hotkeys.set(name, hotkey);
    return hotkey;
  }

  const aliases = Object.freeze({
    get: (name: unknown) => (op_korvel_alias_exists(creatorId(), name) ? new Alias(String(name), creatorId()) : undefined),
    list: () => op_korvel_list_aliases(creatorId()),
    exists: (name: unknown) => op_korvel_alias_exists(creatorId(), name),
  });
  const triggers = Object.freeze({
    get: (name: unknown) =>
      op_korvel_trigger_exists(creatorId(), name) ? new Trigger(String(name), creatorId()) : undefined,
    list: () => op_korvel_list_triggers(creatorId()),
    exists: (name: unknown) => op_korvel_trigger_exists(creatorId(), name),
  });

  return {
    createAlias,
    createTrigger,
    createTriggers,
    createTimer,
    createHotkey,
    aliases,
    triggers,
    timers: mapRegistry(timers),
    hotkeys: mapRegistry(hotkeys),
  };
}
