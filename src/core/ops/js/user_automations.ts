// `userAutomations`: the user's saved aliases, triggers and hotkeys, one
// registry per kind over the saved-automation ops. Authors use camelCase
// members and the language tags "plaintext", "js" and "ts"; the files keep
// their own form, which this layer translates both ways. A handle holds a
// snapshot and writes only when told to, since every write rewrites the file
// and reloads the server's other sessions.
//
// This text must stay 7-bit ASCII and imports nothing but the op module.

import * as __korvel_ops from "ext:core/ops";

type Op = (...args: any[]) => any;
type Def = Record<string, any>;
const ops = __korvel_ops as unknown as Record<string, Op>;

const TO_SAVED = new Map([
  ["plaintext", "Plaintext"],
  ["js", "JS"],
  ["ts", "TS"],
]);
const TO_AUTHOR = new Map([
  ["Plaintext", "plaintext"],
  ["JS", "js"],
  ["TS", "ts"],
]);

function savedLanguage(language: unknown): string {
  return TO_SAVED.get(language as string) ?? "Plaintext";
}

function authorLanguage(language: unknown): string {
  return TO_AUTHOR.get(language as string) ?? "plaintext";
}

function absentIfNull(value: unknown): unknown {
  return value === null ? undefined : value;
}

// `script` and `package` as text, only when the author gave them.
function withBody(out: Def, def: Def): Def {
  if (def.script !== undefined) out.script = String(def.script);
  if (def.package !== undefined) out.package = String(def.package);
  return out;
}

function authorBody(out: Def, saved: Def): Def {
  out.script = absentIfNull(saved.script);
  out.package = absentIfNull(saved.package);
  out.language = authorLanguage(saved.language);
  return out;
}

// A saved list under its plural key, else its one source under the singular.
function savedList(saved: Def, single: string, plural: string): unknown {
  if (saved[plural] !== undefined && saved[plural] !== null) return saved[plural];
  if (saved[single] !== undefined && saved[single] !== null) return [saved[single]];
  return undefined;
}

interface Kind {
  save: Op;
  remove: Op;
  get: Op;
  list: Op;
  toSaved(def: Def): Def;
  toAuthor(saved: Def): Def;
}

const ALIASES: Kind = {
  save: ops.op_korvel_save_user_alias,
  remove: ops.op_korvel_delete_user_alias,
  get: ops.op_korvel_get_user_alias,
  list: ops.op_korvel_list_user_aliases,
  toSaved: (def) =>
    withBody({ pattern: String(def.pattern), enabled: def.enabled ?? true, language: savedLanguage(def.language) }, def),
  toAuthor: (saved) => authorBody({ pattern: saved.pattern, enabled: saved.enabled }, saved),
};

const TRIGGERS: Kind = {
  save: ops.op_korvel_save_user_trigger,
  remove: ops.op_korvel_delete_user_trigger,
  get: ops.op_korvel_get_user_trigger,
  list: ops.op_korvel_list_user_triggers,
  toSaved: (def) => {
    const out: Def = { enabled: def.enabled ?? true, prompt: def.prompt ?? false, language: savedLanguage(def.language) };
    if (def.patterns !== undefined) out.patterns = def.patterns;
    if (def.rawPatterns !== undefined) out.raw_patterns = def.rawPatterns;
    if (def.antiPatterns !== undefined) out.anti_patterns = def.antiPatterns;
    return withBody(out, def);
  },
  toAuthor: (saved) =>
    authorBody(
      {
        patterns: savedList(saved, "pattern", "patterns"),
        rawPatterns: savedList(saved, "raw_pattern", "raw_patterns"),
        antiPatterns: savedList(saved, "anti_pattern", "anti_patterns"),
        enabled: saved.enabled,
        prompt: saved.prompt,
      },
      saved,
    ),
};

const HOTKEYS: Kind = {
  save: ops.op_korvel_save_user_hotkey,
  remove: ops.op_korvel_delete_user_hotkey,
  get: ops.op_korvel_get_user_hotkey,
  list: ops.op_korvel_list_user_hotkeys,
  toSaved: (def) =>
    withBody(
      {
        key: String(def.key),
        modifiers: def.modifiers ?? [],
        enabled: def.enabled ?? true,
        language: savedLanguage(def.language),
      },
      def,
    ),
  toAuthor: (saved) => authorBody({ key: saved.key, modifiers: saved.modifiers, enabled: saved.enabled }, saved),
};

interface Bridge {
  save(name: string, def: Def): boolean;
  remove(name: string): boolean;
  read(name: string): Def | undefined;
  list(): string[];
}

function bridge(kind: Kind): Bridge {
  return {
    save: (name, def) => kind.save(name, kind.toSaved(def)),
    remove: (name) => kind.remove(name),
    read: (name) => {
      const saved = kind.get(name);
      return saved === null ? undefined : kind.toAuthor(saved);
    },
    list: () => kind.list(),
  };
}

function handle(b: Bridge, name: string, first: Def): object {
  let snapshot = first;
  return Object.freeze({
    name,
    def: () => ({ ...snapshot }),
    refresh(): boolean {
      const current = b.read(name);
      if (current === undefined) return false;
      snapshot = current;
      return true;
    },
    // Re-reads first, so members the patch does not name keep what another
    // writer saved meanwhile.
    update(patch: Def): boolean {
      // A string would be copied character by character.
      if (typeof patch !== "object" || patch === null) throw new TypeError("The patch must be an object");
      const merged = Object.assign({}, b.read(name) ?? snapshot, patch);
      const saved = b.save(name, merged);
      snapshot = b.read(name) ?? merged;
      return saved;
    },
    delete: () => b.remove(name),
  });
}

function registry(kind: Kind): object {
  const b = bridge(kind);
  return Object.freeze({
    save(name: unknown, def: Def): object {
      const key = String(name);
      b.save(key, def);
      return handle(b, key, b.read(key) ?? def);
    },
    get(name: unknown): object | undefined {
      const key = String(name);
      const current = b.read(key);
      return current === undefined ? undefined : handle(b, key, current);
    },
    list: () => b.list(),
    exists: (name: unknown) => b.read(String(name)) !== undefined,
    delete: (name: unknown) => b.remove(String(name)),
  });
}

export const userAutomations = Object.freeze({
  aliases: registry(ALIASES),
  triggers: registry(TRIGGERS),
  hotkeys: registry(HOTKEYS),
});
