// `vars`: variables kept as JSON text in the isolate's web storage, one entry
// under "korvel.vars/<name>" each, so they outlive reloads and restarts; on
// the main isolate every session of the server shares them. A read of an
// object or array gives a view that stores the whole value again whenever
// anything inside it is set or deleted.
//
// The parsed value of each variable is kept until the variable is written:
// a read compares the stored text with the text it was parsed from and
// parses only when they differ, so another session's write is still seen.
//
// This text must stay 7-bit ASCII and imports nothing.

const PREFIX = "korvel.vars/";

interface Parsed {
  text: string;
  value: unknown;
}
const parsed = new Map<string, Parsed>();

function storage(): Storage {
  return (globalThis as unknown as { localStorage: Storage }).localStorage;
}

function parseOrUndefined(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function stored(name: string): Parsed | undefined {
  const text = storage().getItem(PREFIX + name);
  if (text === null) {
    parsed.delete(name);
    return undefined;
  }
  const known = parsed.get(name);
  if (known !== undefined && known.text === text) return known;
  const fresh = { text, value: parseOrUndefined(text) };
  parsed.set(name, fresh);
  return fresh;
}

// Every set or delete inside stores the whole value of the variable.
function view(name: string, root: object, node: object): object {
  const store = () => {
    try {
      const text = JSON.stringify(root);
      storage().setItem(PREFIX + name, text);
      parsed.set(name, { text, value: root });
    } catch (e) {
      // The copy now differs from what is stored: the next read parses again.
      parsed.delete(name);
      throw e;
    }
  };
  return new Proxy(node, {
    get(target, key, receiver) {
      const value = Reflect.get(target, key, receiver);
      return typeof value === "object" && value !== null ? view(name, root, value) : value;
    },
    set(target, key, value) {
      Reflect.set(target, key, value);
      store();
      return true;
    },
    deleteProperty(target, key) {
      Reflect.deleteProperty(target, key);
      store();
      return true;
    },
  });
}

function read(name: string): unknown {
  const entry = stored(name);
  if (entry === undefined) return undefined;
  const value = entry.value;
  return typeof value === "object" && value !== null ? view(name, value, value) : value;
}

function write(name: string, value: unknown): void {
  parsed.delete(name);
  const text = value === undefined ? undefined : JSON.stringify(value);
  if (text === undefined) {
    storage().removeItem(PREFIX + name);
  } else {
    storage().setItem(PREFIX + name, text);
  }
}

export const vars: Record<string, unknown> = new Proxy(Object.create(null), {
  get(_target, key) {
    return typeof key === "symbol" ? undefined : read(key);
  },
  set(_target, key, value) {
    if (typeof key === "symbol") return false;
    write(key, value);
    return true;
  },
  has(_target, key) {
    return typeof key !== "symbol" && storage().getItem(PREFIX + key) !== null;
  },
  deleteProperty(_target, key) {
    if (typeof key !== "symbol") {
      parsed.delete(key);
      storage().removeItem(PREFIX + key);
    }
    return true;
  },
  ownKeys() {
    const keys: string[] = [];
    const s = storage();
    for (let i = 0; i < s.length; i++) {
      const key = s.key(i);
      if (key !== null && key.startsWith(PREFIX)) keys.push(key.slice(PREFIX.length));
    }
    return keys;
  },
  getOwnPropertyDescriptor(_target, key) {
    if (typeof key === "symbol") return undefined;
    const text = storage().getItem(PREFIX + key);
    if (text === null) return undefined;
    return { value: parseOrUndefined(text), writable: true, enumerable: true, configurable: true };
  },
});
