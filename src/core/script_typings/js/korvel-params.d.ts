// korvel-params.d.ts: the types of the korvel:params module  (GENERATED -- DO NOT EDIT)
//
// The program generates this file and rewrites it whenever a session starts,
// so edits to it are lost.

declare module "korvel:params" {
  /** One value a parameter may hold. */
  export type ParamScalar = string | number | boolean;
  /** A configured parameter value: a scalar, a list of them, or a list of records. */
  export type ParamValue = ParamScalar | ParamScalar[] | Record<string, ParamScalar>[];
  /** One of the calling package's configured parameters, by its key. */
  export function get(key: string): ParamValue | null | undefined;
  const params: { get: typeof get };
  export default params;
}
