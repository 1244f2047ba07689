// The entry module of the korvel_mapper extension. Until the mapper exists it
// offers the session's current map location only: the rest of the `mapper`
// object throws a "not available yet" error when used.

import * as __korvel_ops from "ext:core/ops";

type Op = (...args: any[]) => any;
const ops = __korvel_ops as unknown as Record<string, Op>;
const op_korvel_mapper_set_current_location = ops.op_korvel_mapper_set_current_location;
const op_korvel_mapper_get_current_location = ops.op_korvel_mapper_get_current_location;

type AreaId = readonly [number | bigint, number | bigint];

const location = {
  setCurrentLocation(areaId: AreaId, roomNumber?: number | null): void {
    op_korvel_mapper_set_current_location(areaId, roomNumber);
  },
  getCurrentLocation(): { area: AreaId; room: number | undefined } | undefined {
    const current = op_korvel_mapper_get_current_location();
    if (current === null) return undefined;
    return { area: current[0], room: current[1] === null ? undefined : current[1] };
  },
};

const mapper = new Proxy(location, {
  get(target, key, receiver) {
    if (typeof key === "symbol" || key === "then" || key in target) return Reflect.get(target, key, receiver);
    throw new Error("korvel: mapper." + String(key) + " is not available yet");
  },
});

Object.defineProperty(globalThis, "mapper", { value: mapper, writable: false, enumerable: false, configurable: false });
