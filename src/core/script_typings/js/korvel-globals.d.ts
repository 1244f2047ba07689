// korvel-globals.d.ts: the globals of korvel's script runtime that the Node
// type declarations beside this folder do not give, and what an import of a
// package from npm, JSR or the web is typed as. The Node declarations carried
// here leave out the globals the runtime does not have (streams, FormData,
// workers' messaging, CommonJS's require): import what you need from node:
// modules instead.
//
// The program generates this file and rewrites it whenever a session starts,
// so edits to it are lost.

// The engine has ES2022 and, of ES2023's array methods, findLast and
// findLastIndex: the workspace's library is ES2022, with these two beside it.
interface Array<T> {
  /** The last element for which the predicate is true, or undefined. */
  findLast<S extends T>(predicate: (value: T, index: number, array: T[]) => value is S, thisArg?: any): S | undefined;
  findLast(predicate: (value: T, index: number, array: T[]) => unknown, thisArg?: any): T | undefined;
  /** The index of the last element for which the predicate is true, or -1. */
  findLastIndex(predicate: (value: T, index: number, array: T[]) => unknown, thisArg?: any): number;
}
interface ReadonlyArray<T> {
  findLast<S extends T>(
    predicate: (value: T, index: number, array: readonly T[]) => value is S,
    thisArg?: any,
  ): S | undefined;
  findLast(predicate: (value: T, index: number, array: readonly T[]) => unknown, thisArg?: any): T | undefined;
  findLastIndex(predicate: (value: T, index: number, array: readonly T[]) => unknown, thisArg?: any): number;
}

interface ErrorConstructor {
  /** Unset unless a script sets it; then it formats every error's stack from V8's call sites. */
  prepareStackTrace?: (err: Error, stackTraces: NodeJS.CallSite[]) => any;
}

/** The runtime's clock: no marks, measures or entries. */
interface Performance {
  /** When the runtime started, in milliseconds since the epoch. */
  readonly timeOrigin: number;
  /** Milliseconds since the runtime started. */
  now(): number;
  toJSON(): { timeOrigin: number };
}
declare var performance: Performance;

type NodeUrl = import("url").URL;
interface URL extends NodeUrl {}
/** A WHATWG URL; no object URLs, as there are no documents to use them. */
declare var URL: {
  prototype: URL;
  new (input: string | { toString(): string }, base?: string | URL): URL;
  canParse(input: string, base?: string): boolean;
};

/** What Request and Response hold of a body: read once, whole. There are no streams and no form data. */
interface Body {
  readonly bodyUsed: boolean;
  arrayBuffer(): Promise<ArrayBuffer>;
  blob(): Promise<Blob>;
  bytes(): Promise<Uint8Array>;
  json(): Promise<unknown>;
  text(): Promise<string>;
}
/** A request as fetch takes it; of the fetch options it keeps method, headers, body, signal and redirect. */
interface Request extends Body {
  readonly url: string;
  readonly method: string;
  readonly headers: Headers;
  readonly signal: AbortSignal | null;
  readonly redirect: "follow" | "manual" | "error";
  clone(): Request;
}
declare var Request: {
  prototype: Request;
  new (input: string | URL | Request, init?: RequestInit): Request;
};
interface Response extends Body {
  readonly headers: Headers;
  readonly ok: boolean;
  readonly redirected: boolean;
  readonly status: number;
  readonly statusText: string;
  readonly type: "basic" | "cors" | "default" | "error" | "opaque" | "opaqueredirect";
  readonly url: string;
  clone(): Response;
}
declare var Response: {
  prototype: Response;
  new (body?: string | ArrayBuffer | ArrayBufferView | URLSearchParams | null, init?: ResponseInit): Response;
  error(): Response;
  json(data: unknown, init?: ResponseInit): Response;
  redirect(url: string | URL, status?: number): Response;
};

/** Strings kept in the runtime's web storage (SQLite on disk); they outlive reloads and restarts. */
interface Storage {
  readonly length: number;
  key(index: number): string | null;
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
  clear(): void;
}
/** Not constructible: the one instance is localStorage. */
declare var Storage: { prototype: Storage; new (): Storage };
declare var localStorage: Storage;

interface CustomEventInit<T = any> {
  bubbles?: boolean;
  cancelable?: boolean;
  detail?: T;
}
interface CustomEvent<T = any> extends Event {
  readonly detail: T;
}
declare var CustomEvent: {
  prototype: CustomEvent;
  new <T>(type: string, eventInitDict?: CustomEventInit<T>): CustomEvent<T>;
};

interface BlobPropertyBag {
  /** The media type, such as "text/plain"; lower-cased, and "" when it holds other than printable ASCII. */
  type?: string;
  /** "native" turns the line breaks of text parts into LF. */
  endings?: "transparent" | "native";
}
/** Immutable bytes with a media type. */
interface Blob {
  readonly size: number;
  readonly type: string;
  slice(start?: number, end?: number, contentType?: string): Blob;
  text(): Promise<string>;
  arrayBuffer(): Promise<ArrayBuffer>;
  bytes(): Promise<Uint8Array>;
}
declare var Blob: {
  prototype: Blob;
  /** Parts are copied: strings as UTF-8, buffers and views byte for byte, blobs whole. */
  new (blobParts?: (ArrayBufferView<ArrayBuffer> | ArrayBuffer | Blob | string)[], options?: BlobPropertyBag): Blob;
};

/** Randomness from the system's generator; no key handling (no subtle). */
interface Crypto {
  /** Fills an integer typed array (at most 65536 bytes) with random values and returns it. */
  getRandomValues<T extends Int8Array | Uint8Array | Uint8ClampedArray | Int16Array | Uint16Array | Int32Array | Uint32Array | BigInt64Array | BigUint64Array>(array: T): T;
  /** A random (version 4) UUID in lower case. */
  randomUUID(): `${string}-${string}-${string}-${string}-${string}`;
}
declare var crypto: Crypto;

/** Reports an error as an uncaught one would be, without throwing. */
declare function reportError(e: unknown): void;

/**
 * The platform namespace: files and environment variables, within what the script may read and
 * write (a package's manifest permissions). Running programs and loading native libraries are refused.
 */
declare namespace Deno {
  namespace errors {
    class PermissionDenied extends Error {}
    /** The file is not there (a read, or a write with create: false). */
    class NotFound extends Error {}
    /** The file is there already (a write with createNew: true). */
    class AlreadyExists extends Error {}
  }
  interface ReadFileOptions {
    /** Refuses the call when already aborted. */
    signal?: AbortSignal;
  }
  /** Any other option is refused with a TypeError, never ignored. */
  interface WriteFileOptions {
    /** Adds to the end of the file instead of replacing it. */
    append?: boolean;
    /** Default true; false fails with NotFound when the file is not there. */
    create?: boolean;
    /** Fails with AlreadyExists when the file is there. */
    createNew?: boolean;
    /** The file's permission bits, such as 0o644 (default 0o600 for a new file). */
    mode?: number;
    signal?: AbortSignal;
  }
  function readTextFile(path: string, options?: ReadFileOptions): Promise<string>;
  function readTextFileSync(path: string): string;
  function writeTextFile(path: string, data: string, options?: WriteFileOptions): Promise<void>;
  function writeTextFileSync(path: string, data: string, options?: WriteFileOptions): void;
  const env: {
    get(name: string): string | undefined;
    has(name: string): boolean;
  };
}

/**
 * A package from the npm registry ("npm:name@range/path"). The workspace carries no npm package's
 * own types, so its exports are typed as any. To type the parts you use, declare the module
 * yourself in a .d.ts file of your own (declare module "npm:name@range" { ... }).
 */
declare module "npm:*";
/** A module from the JSR registry, typed as any; declare it yourself as for npm: imports. */
declare module "jsr:*";
/** A module from the web, typed as any; declare it yourself as for npm: imports. */
declare module "https://*";
