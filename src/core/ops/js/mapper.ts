// The entry module of the korvel_mapper extension: installs the global
// `mapper` object and the `Area` class over the extension's ops. `Room` stays
// private to this module; scripts get rooms from areas and searches. Nothing
// here catches: an op's error reaches the caller unchanged.

import * as __korvel_ops from "ext:core/ops";

type Op = (...args: any[]) => any;
const ops = __korvel_ops as unknown as Record<string, Op>;

const op_korvel_mapper_set_current_location = ops.op_korvel_mapper_set_current_location;
const op_korvel_mapper_get_current_location = ops.op_korvel_mapper_get_current_location;
const op_korvel_mapper_list_area_ids = ops.op_korvel_mapper_list_area_ids;
const op_korvel_mapper_create_area = ops.op_korvel_mapper_create_area;
const op_korvel_mapper_delete_area = ops.op_korvel_mapper_delete_area;
const op_korvel_mapper_get_area_is_ephemeral = ops.op_korvel_mapper_get_area_is_ephemeral;
const op_korvel_mapper_get_room_external_id = ops.op_korvel_mapper_get_room_external_id;
const op_korvel_mapper_set_room_external_id = ops.op_korvel_mapper_set_room_external_id;
const op_korvel_mapper_find_room_by_external_id = ops.op_korvel_mapper_find_room_by_external_id;
const op_korvel_mapper_rescue_room_by_external_id = ops.op_korvel_mapper_rescue_room_by_external_id;
const op_korvel_mapper_get_area_by_id = ops.op_korvel_mapper_get_area_by_id;
const op_korvel_mapper_get_area_name = ops.op_korvel_mapper_get_area_name;
const op_korvel_mapper_get_area_id = ops.op_korvel_mapper_get_area_id;
const op_korvel_mapper_rename_area = ops.op_korvel_mapper_rename_area;
const op_korvel_mapper_list_area_room_numbers = ops.op_korvel_mapper_list_area_room_numbers;
const op_korvel_mapper_list_rooms_by_title_and_description = ops.op_korvel_mapper_list_rooms_by_title_and_description;
const op_korvel_mapper_list_rooms_by_title_description_and_visible_exits =
  ops.op_korvel_mapper_list_rooms_by_title_description_and_visible_exits;
const op_korvel_mapper_get_area_room_by_number = ops.op_korvel_mapper_get_area_room_by_number;
const op_korvel_mapper_get_area_property = ops.op_korvel_mapper_get_area_property;
const op_korvel_mapper_get_area_next_room_number = ops.op_korvel_mapper_get_area_next_room_number;
const op_korvel_mapper_get_room_area_id = ops.op_korvel_mapper_get_room_area_id;
const op_korvel_mapper_get_room_number = ops.op_korvel_mapper_get_room_number;
const op_korvel_mapper_get_room_title = ops.op_korvel_mapper_get_room_title;
const op_korvel_mapper_get_room_description = ops.op_korvel_mapper_get_room_description;
const op_korvel_mapper_get_room_level = ops.op_korvel_mapper_get_room_level;
const op_korvel_mapper_get_room_x = ops.op_korvel_mapper_get_room_x;
const op_korvel_mapper_get_room_y = ops.op_korvel_mapper_get_room_y;
const op_korvel_mapper_get_room_color = ops.op_korvel_mapper_get_room_color;
const op_korvel_mapper_get_room_property = ops.op_korvel_mapper_get_room_property;
const op_korvel_mapper_get_room_tags = ops.op_korvel_mapper_get_room_tags;
const op_korvel_mapper_has_tag = ops.op_korvel_mapper_has_tag;
const op_korvel_mapper_get_room_exits = ops.op_korvel_mapper_get_room_exits;
const op_korvel_mapper_set_room_title = ops.op_korvel_mapper_set_room_title;
const op_korvel_mapper_set_room_description = ops.op_korvel_mapper_set_room_description;
const op_korvel_mapper_set_room_color = ops.op_korvel_mapper_set_room_color;
const op_korvel_mapper_set_room_level = ops.op_korvel_mapper_set_room_level;
const op_korvel_mapper_set_room_x = ops.op_korvel_mapper_set_room_x;
const op_korvel_mapper_set_room_y = ops.op_korvel_mapper_set_room_y;
const op_korvel_mapper_set_room_property = ops.op_korvel_mapper_set_room_property;
const op_korvel_mapper_set_area_property = ops.op_korvel_mapper_set_area_property;
const op_korvel_mapper_add_room_tag = ops.op_korvel_mapper_add_room_tag;
const op_korvel_mapper_remove_room_tag = ops.op_korvel_mapper_remove_room_tag;
const op_korvel_mapper_find_nearest_room_with_tags = ops.op_korvel_mapper_find_nearest_room_with_tags;
const op_korvel_mapper_find_nearest_room_in_area = ops.op_korvel_mapper_find_nearest_room_in_area;
const op_korvel_mapper_create_room = ops.op_korvel_mapper_create_room;
const op_korvel_mapper_update_room = ops.op_korvel_mapper_update_room;
const op_korvel_mapper_update_rooms = ops.op_korvel_mapper_update_rooms;
const op_korvel_mapper_create_room_exit = ops.op_korvel_mapper_create_room_exit;
const op_korvel_mapper_set_room_exit = ops.op_korvel_mapper_set_room_exit;
const op_korvel_mapper_delete_room = ops.op_korvel_mapper_delete_room;
const op_korvel_mapper_delete_room_exit = ops.op_korvel_mapper_delete_room_exit;
const op_korvel_mapper_get_area_labels = ops.op_korvel_mapper_get_area_labels;
const op_korvel_mapper_get_area_shapes = ops.op_korvel_mapper_get_area_shapes;
const op_korvel_mapper_create_label = ops.op_korvel_mapper_create_label;
const op_korvel_mapper_create_shape = ops.op_korvel_mapper_create_shape;
const op_korvel_mapper_set_label = ops.op_korvel_mapper_set_label;
const op_korvel_mapper_set_shape = ops.op_korvel_mapper_set_shape;
const op_korvel_mapper_delete_label = ops.op_korvel_mapper_delete_label;
const op_korvel_mapper_delete_shape = ops.op_korvel_mapper_delete_shape;
const op_korvel_mapper_import_areas = ops.op_korvel_mapper_import_areas;
const op_korvel_mapper_export_area = ops.op_korvel_mapper_export_area;
const op_korvel_mapper_get_path_between_rooms = ops.op_korvel_mapper_get_path_between_rooms;
const op_korvel_mapper_flush = ops.op_korvel_mapper_flush;

type IdPair = readonly [number | bigint, number | bigint];
type AreaRef = Area | IdPair;
type RoomRef = Room | number;
type ResultPair = [IdPair, number];

class Room {
  #handle: unknown;
  constructor(handle: unknown) {
    this.#handle = handle;
  }
  get room_number(): number { return op_korvel_mapper_get_room_number(this.#handle); }
  get area_id(): IdPair { return op_korvel_mapper_get_room_area_id(this.#handle); }
  get title(): string { return op_korvel_mapper_get_room_title(this.#handle); }
  get description(): string { return op_korvel_mapper_get_room_description(this.#handle); }
  get level(): number { return op_korvel_mapper_get_room_level(this.#handle); }
  get x(): number { return op_korvel_mapper_get_room_x(this.#handle); }
  get y(): number { return op_korvel_mapper_get_room_y(this.#handle); }
  get color(): string { return op_korvel_mapper_get_room_color(this.#handle); }
  get exits(): unknown[] { return op_korvel_mapper_get_room_exits(this.#handle); }
  get tags(): string[] { return op_korvel_mapper_get_room_tags(this.#handle); }
  get externalId(): string | undefined {
    const id = op_korvel_mapper_get_room_external_id(this.#handle);
    return id === null ? undefined : id;
  }
  data(key: string): string | undefined { return op_korvel_mapper_get_room_property(this.#handle, key); }
  hasTag(tag: string): boolean { return op_korvel_mapper_has_tag(this.#handle, tag); }
  update(fields: unknown): void {
    op_korvel_mapper_update_room(this.area_id, this.room_number, fields);
  }
  // The fields are getters on the prototype, which JSON does not see.
  toJSON(): object {
    return { room_number: this.room_number, area_id: this.area_id, title: this.title, description: this.description,
             level: this.level, x: this.x, y: this.y, color: this.color, exits: this.exits, tags: this.tags,
             externalId: this.externalId };
  }
  toString(): string { return String(this.#handle); }
}

// An Area's own id pair, which no script sees: the ops take it as it is.
let ownAreaId: (area: Area) => IdPair;

class Area {
  #handle: unknown;
  // An area's id never changes: asked for once, then handed out as copies.
  #id: IdPair | undefined;
  static {
    ownAreaId = (area: Area): IdPair => area.#id ?? (area.#id = op_korvel_mapper_get_area_id(area.#handle) as IdPair);
  }
  constructor(handle: unknown) {
    this.#handle = handle;
  }
  get id(): IdPair {
    const id = ownAreaId(this);
    const copy = [id[0], id[1]] as const;
    // The copy writes itself to JSON as the own pair does.
    Object.defineProperty(copy, "toJSON", { value: (id as any).toJSON, writable: true, configurable: true });
    return copy;
  }
  get name(): string { return op_korvel_mapper_get_area_name(this.#handle); }
  get room_numbers(): number[] { return op_korvel_mapper_list_area_room_numbers(this.#handle) || []; }
  get isEphemeral(): boolean { return op_korvel_mapper_get_area_is_ephemeral(this.#handle) === true; }
  get next_room_number(): number { return op_korvel_mapper_get_area_next_room_number(this.#handle); }
  room(roomNumber: number): Room | null {
    const handle = op_korvel_mapper_get_area_room_by_number(this.#handle, roomNumber);
    return handle === null ? null : new Room(handle);
  }
  data(key: string): string | undefined { return op_korvel_mapper_get_area_property(this.#handle, key); }
  get labels(): unknown[] { return op_korvel_mapper_get_area_labels(this.#handle); }
  get shapes(): unknown[] { return op_korvel_mapper_get_area_shapes(this.#handle); }
  // As a room's, and without its rooms, which an area reads one by one.
  toJSON(): object {
    return { id: this.id, name: this.name, isEphemeral: this.isEphemeral, next_room_number: this.next_room_number,
             room_numbers: this.room_numbers, labels: this.labels, shapes: this.shapes };
  }
  toString(): string { return String(this.#handle); }
}

function areaId(area: AreaRef): IdPair {
  return area instanceof Area ? ownAreaId(area) : area;
}

function roomNumber(room: RoomRef): number {
  return room instanceof Room ? room.room_number : room;
}

function resolvePair(pair: ResultPair): Room | null {
  return mapper.getAreaById(pair[0]).room(pair[1]);
}

const mapper = {
  async createArea(name: string, options?: { ephemeral?: boolean }): Promise<Area> {
    const ephemeral = options !== undefined && options !== null && options.ephemeral === true;
    return new Area(await op_korvel_mapper_create_area(name, ephemeral));
  },
  setCurrentLocation(areaId: IdPair, roomNumber?: number | null): void {
    op_korvel_mapper_set_current_location(areaId, roomNumber);
  },
  getCurrentLocation(): { area: IdPair; room: number | undefined } | undefined {
    const current = op_korvel_mapper_get_current_location();
    if (current === null) return undefined;
    return { area: current[0], room: current[1] === null ? undefined : current[1] };
  },
  get areas(): Area[] {
    return op_korvel_mapper_list_area_ids().map((id: IdPair) => mapper.getAreaById(id));
  },
  getAreaById(id: IdPair): Area {
    return new Area(op_korvel_mapper_get_area_by_id(id));
  },
  getPathBetweenRooms(fromAreaId: IdPair, fromRoomNumber: number, toAreaId: IdPair, toRoomNumber: number): ResultPair[] {
    return op_korvel_mapper_get_path_between_rooms(fromAreaId, fromRoomNumber, toAreaId, toRoomNumber);
  },
  listRoomsByTitleAndDescription(title: string, description: string): (Room | null)[] {
    return op_korvel_mapper_list_rooms_by_title_and_description(title, description).map(resolvePair);
  },
  listRoomsByTitleDescriptionAndVisibleExits(title: string, description: string, visibleExitDirections: string[]): (Room | null)[] {
    return op_korvel_mapper_list_rooms_by_title_description_and_visible_exits(title, description, visibleExitDirections)
      .map(resolvePair);
  },
  renameArea(area: AreaRef, name: string): void { op_korvel_mapper_rename_area(areaId(area), name); },
  deleteArea(area: AreaRef): void { op_korvel_mapper_delete_area(areaId(area)); },
  setRoomTitle(area: AreaRef, room: RoomRef, value: string): void {
    op_korvel_mapper_set_room_title(areaId(area), roomNumber(room), value);
  },
  setRoomDescription(area: AreaRef, room: RoomRef, value: string): void {
    op_korvel_mapper_set_room_description(areaId(area), roomNumber(room), value);
  },
  setRoomColor(area: AreaRef, room: RoomRef, value: string): void {
    op_korvel_mapper_set_room_color(areaId(area), roomNumber(room), value);
  },
  setRoomLevel(area: AreaRef, room: RoomRef, value: number): void {
    op_korvel_mapper_set_room_level(areaId(area), roomNumber(room), value);
  },
  setRoomX(area: AreaRef, room: RoomRef, value: number): void {
    op_korvel_mapper_set_room_x(areaId(area), roomNumber(room), value);
  },
  setRoomY(area: AreaRef, room: RoomRef, value: number): void {
    op_korvel_mapper_set_room_y(areaId(area), roomNumber(room), value);
  },
  setRoomProperty(area: AreaRef, room: RoomRef, name: string, value: string): void {
    op_korvel_mapper_set_room_property(areaId(area), roomNumber(room), name, value);
  },
  setAreaProperty(area: AreaRef, name: string, value: string): void {
    op_korvel_mapper_set_area_property(areaId(area), name, value);
  },
  addRoomTag(area: AreaRef, room: RoomRef, tag: string): void {
    op_korvel_mapper_add_room_tag(areaId(area), roomNumber(room), tag);
  },
  removeRoomTag(area: AreaRef, room: RoomRef, tag: string): void {
    op_korvel_mapper_remove_room_tag(areaId(area), roomNumber(room), tag);
  },
  findNearestRoomWithTag(from: Room, tag: string): Room | null | undefined {
    return mapper.findNearestRoomWithTags(from, { all: [tag] });
  },
  findNearestRoomWithTags(from: Room, filter: { all?: string[]; none?: string[] }): Room | null | undefined {
    const found = op_korvel_mapper_find_nearest_room_with_tags(from.area_id, from.room_number, filter.all ?? [],
      filter.none ?? []);
    return found === null ? undefined : resolvePair(found);
  },
  findNearestRoomInArea(from: Room, area: AreaRef): Room | null | undefined {
    const found = op_korvel_mapper_find_nearest_room_in_area(from.area_id, from.room_number, areaId(area));
    return found === null ? undefined : resolvePair(found);
  },
  findRoomByExternalId(externalId: string): Room | null | undefined {
    const found = op_korvel_mapper_find_room_by_external_id(externalId);
    return found === null ? undefined : resolvePair(found);
  },
  rescueRoomByExternalId(externalId: string): boolean {
    return op_korvel_mapper_rescue_room_by_external_id(externalId);
  },
  setRoomExternalId(area: AreaRef, room: RoomRef, externalId: string): void {
    op_korvel_mapper_set_room_external_id(areaId(area), roomNumber(room), externalId);
  },
  createRoom(area: AreaRef, params: unknown): number {
    return op_korvel_mapper_create_room(areaId(area), params);
  },
  updateRoom(area: AreaRef, room: RoomRef, fields: unknown): void {
    op_korvel_mapper_update_room(areaId(area), roomNumber(room), fields);
  },
  updateRooms(area: AreaRef, updates: unknown): void {
    op_korvel_mapper_update_rooms(areaId(area), updates);
  },
  createRoomExit(area: AreaRef, room: RoomRef, exit: unknown): Promise<IdPair> {
    return op_korvel_mapper_create_room_exit(areaId(area), roomNumber(room), exit);
  },
  setRoomExit(area: AreaRef, room: RoomRef, exitId: IdPair, exit: unknown): void {
    op_korvel_mapper_set_room_exit(areaId(area), roomNumber(room), exitId, exit);
  },
  deleteRoom(area: AreaRef, room: RoomRef): void {
    op_korvel_mapper_delete_room(areaId(area), roomNumber(room));
  },
  deleteRoomExit(area: AreaRef, room: RoomRef, exitId: IdPair): void {
    op_korvel_mapper_delete_room_exit(areaId(area), roomNumber(room), exitId);
  },
  createLabel(area: AreaRef, label: unknown): Promise<IdPair> {
    return op_korvel_mapper_create_label(areaId(area), label);
  },
  createShape(area: AreaRef, shape: unknown): Promise<IdPair> {
    return op_korvel_mapper_create_shape(areaId(area), shape);
  },
  setLabel(area: AreaRef, labelId: IdPair, updates: unknown): void {
    op_korvel_mapper_set_label(areaId(area), labelId, updates);
  },
  setShape(area: AreaRef, shapeId: IdPair, updates: unknown): void {
    op_korvel_mapper_set_shape(areaId(area), shapeId, updates);
  },
  deleteLabel(area: AreaRef, labelId: IdPair): void {
    op_korvel_mapper_delete_label(areaId(area), labelId);
  },
  deleteShape(area: AreaRef, shapeId: IdPair): void {
    op_korvel_mapper_delete_shape(areaId(area), shapeId);
  },
  exportArea(area: AreaRef): Promise<unknown> {
    return op_korvel_mapper_export_area(areaId(area));
  },
  importAreas(areas: unknown[]): Promise<IdPair[]> {
    return op_korvel_mapper_import_areas(areas);
  },
  async importArea(area: unknown): Promise<IdPair> {
    const ids = await op_korvel_mapper_import_areas([area]);
    return ids[0];
  },
  flush(): Promise<void> {
    return op_korvel_mapper_flush();
  },
};

Object.defineProperty(globalThis, "mapper", { value: mapper, writable: false, enumerable: false, configurable: false });
Object.defineProperty(globalThis, "Area", { value: Area, writable: false, enumerable: false, configurable: false });
