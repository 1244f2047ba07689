// korvel-globals.d.ts: the globals of korvel's script runtime that the Node
// type declarations beside this folder do not give, and what an import of a
// package from npm, JSR or the web is typed as.
//
// The program generates this file and rewrites it whenever a session starts,
// so edits to it are lost.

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

/** Reports an error as an uncaught one would be, without throwing. */
declare function reportError(e: unknown): void;

/**
 * The platform namespace: files and environment variables, within what the script may read and
 * write (a package's manifest permissions). Running programs and loading native libraries are refused.
 */
declare namespace Deno {
  namespace errors {
    class PermissionDenied extends Error {}
  }
  function readTextFile(path: string): Promise<string>;
  function readTextFileSync(path: string): string;
  function writeTextFile(path: string, data: string): Promise<void>;
  function writeTextFileSync(path: string, data: string): void;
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
