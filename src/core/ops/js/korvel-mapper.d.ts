// korvel-mapper.d.ts: the types of the map api, as global ambient types: the
// `mapper` object, the `Area` class and the records they read and take.
//
// The program generates this file and rewrites it whenever a session starts,
// so edits to it are lost. `mapper` is also the `mapper` member of korvel:core.

/**
 * An id of the map (an area, exit, label or shape): the UUID's two 64-bit halves [hi, lo]. A half
 * above 2^53 - 1 is a BigInt. Treat it as opaque and pass it back unchanged. The ids the map hands
 * out write themselves to JSON.stringify as the UUID's text ("4f1c...-..."), so a logged or stored
 * record does not throw on its BigInts.
 */
type MapIdPair = readonly [number | bigint, number | bigint];
type AreaId = MapIdPair;
type ExitId = MapIdPair;
type LabelId = MapIdPair;
type ShapeId = MapIdPair;
/** A room's number within its area (signed 32-bit). */
type RoomNumber = number;

/** The direction an exit leaves or enters a room by; written exactly so, case included. */
type ExitDirection =
  | "North" | "East" | "South" | "West" | "Up" | "Down"
  | "Northeast" | "Northwest" | "Southeast" | "Southwest"
  | "In" | "Out" | "Special" | "Other";
/** How the map draws an exit. */
type ExitStyle = "Normal" | "Dashed" | "Dotted" | "Meandering" | "Stub";

/** An exit as `room.exits` gives it: every key is present, an absent value is null. */
interface Exit {
  readonly id: ExitId;
  readonly from_direction: ExitDirection;
  readonly from_area_id: AreaId;
  readonly from_room_number: RoomNumber;
  /** null for an exit without a destination, as are `to_area_id` and `to_room_number`. */
  readonly to_direction: ExitDirection | null;
  readonly to_area_id: AreaId | null;
  readonly to_room_number: RoomNumber | null;
  readonly is_hidden: boolean;
  readonly is_closed: boolean;
  readonly is_locked: boolean;
  /** The path search's cost of taking the exit. */
  readonly weight: number;
  /** What to send to take the exit, when it is not the direction. */
  readonly command: string | null;
  readonly style: ExitStyle;
  readonly color: string | null;
}

/** The fields of a new exit; `from_direction` is required. */
interface ExitCreateParams {
  from_direction: ExitDirection;
  to_direction?: ExitDirection;
  to_area_id?: AreaId;
  to_room_number?: RoomNumber;
  is_hidden?: boolean;
  is_closed?: boolean;
  is_locked?: boolean;
  weight?: number;
  command?: string;
  style?: ExitStyle;
  /** Read but not kept on creation; give the colour with setRoomExit. */
  color?: string;
}
/** The fields to change on an exit; absent keys keep their value. */
type ExitUpdateParams = Partial<ExitCreateParams>;

/** The fields of a room to set; every key is optional, and undefined or null leaves a field as it is. */
interface RoomParams {
  title?: string;
  description?: string;
  /** A CSS colour as you would write it ("#a0c4ff", "teal"). */
  color?: string;
  level?: number;
  x?: number;
  y?: number;
  /** The game's own id of the room; "" clears it. */
  externalId?: string;
}
type CreateRoomParams = RoomParams;
type UpdateRoomParams = RoomParams;

type LabelAlignmentH = "Left" | "Center" | "Right";
type LabelAlignmentV = "Top" | "Center" | "Bottom";

/** A text label drawn on an area's map. */
interface Label {
  readonly id: LabelId;
  readonly level: number;
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
  readonly horizontal_alignment: LabelAlignmentH;
  readonly vertical_alignment: LabelAlignmentV;
  readonly text: string;
  readonly color: string;
  /** "" when the label has no background. */
  readonly background_color: string;
  readonly font_size: number;
  readonly font_weight: number;
}
/** A new label: position, size and text are required; the rest default (level 0, centred, "#ffffff", 16, 400). */
interface LabelParams {
  x: number;
  y: number;
  width: number;
  height: number;
  text: string;
  level?: number;
  horizontal_alignment?: LabelAlignmentH;
  vertical_alignment?: LabelAlignmentV;
  color?: string;
  background_color?: string;
  font_size?: number;
  font_weight?: number;
}
type LabelUpdateParams = Partial<LabelParams>;

type ShapeType = "Rectangle" | "RoundedRectangle";
/** A filled or outlined shape drawn on an area's map. */
interface Shape {
  readonly id: ShapeId;
  readonly level: number;
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
  readonly background_color: string | null;
  readonly stroke_color: string | null;
  readonly shape_type: ShapeType;
  readonly border_radius: number;
  readonly stroke_width: number;
}
interface ShapeParams {
  x: number;
  y: number;
  width: number;
  height: number;
  level?: number;
  background_color?: string;
  stroke_color?: string;
  shape_type?: ShapeType;
  border_radius?: number;
  stroke_width?: number;
}
type ShapeUpdateParams = Partial<ShapeParams>;

/** A room of an area, as it was when its area was read; scripts get rooms from areas and searches. */
interface Room {
  readonly room_number: RoomNumber;
  readonly area_id: AreaId;
  readonly title: string;
  readonly description: string;
  readonly level: number;
  readonly x: number;
  readonly y: number;
  readonly color: string;
  readonly exits: Exit[];
  readonly tags: string[];
  readonly externalId: string | undefined;
  /** A property of the room; undefined when it is not set. */
  data(key: string): string | undefined;
  hasTag(tag: string): boolean;
  update(fields: UpdateRoomParams): void;
  /** Its fields, for JSON.stringify. */
  toJSON(): Omit<Room, "data" | "hasTag" | "update" | "toJSON" | "toString">;
  toString(): string;
}

/** An area of the session's map, as it was when it was read. */
declare class Area {
  private constructor();
  readonly id: AreaId;
  readonly name: string;
  readonly room_numbers: RoomNumber[];
  /** An area that lives only as long as the session. */
  readonly isEphemeral: boolean;
  readonly next_room_number: RoomNumber;
  /** The room with that number, or null when the area has none. */
  room(roomNumber: RoomNumber): Room | null;
  data(key: string): string | undefined;
  readonly labels: Label[];
  readonly shapes: Shape[];
  /** Its fields, for JSON.stringify. */
  toJSON(): Pick<Area, "id" | "name" | "isEphemeral" | "next_room_number" | "room_numbers" | "labels" | "shapes">;
  toString(): string;
}

type AreaRef = Area | AreaId;
type RoomRef = Room | RoomNumber;
/** A room as a search answers it: its area's id and its number. */
type RoomAt = [AreaId, RoomNumber];
/** An exported area: store it as it is (JSON.stringify works) and hand it back to importArea. */
type AreaJson = Record<string, unknown>;

interface Mapper {
  createArea(name: string, options?: { ephemeral?: boolean }): Promise<Area>;
  setCurrentLocation(areaId: AreaId, roomNumber?: RoomNumber | null): void;
  getCurrentLocation(): { area: AreaId; room: RoomNumber | undefined } | undefined;
  /** The areas of the session's map; [] in a session without one. */
  readonly areas: Area[];
  /** Throws "Area not found" for an id the map lacks. */
  getAreaById(id: AreaId): Area;
  /** The rooms from start to goal, both included; [] when there is no path. */
  getPathBetweenRooms(fromAreaId: AreaId, fromRoomNumber: RoomNumber, toAreaId: AreaId, toRoomNumber: RoomNumber): RoomAt[];
  /** A null in place of a room its area no longer has. */
  listRoomsByTitleAndDescription(title: string, description: string): (Room | null)[];
  listRoomsByTitleDescriptionAndVisibleExits(title: string, description: string, visibleExitDirections: ExitDirection[]): (Room | null)[];
  renameArea(area: AreaRef, name: string): void;
  deleteArea(area: AreaRef): void;
  setRoomTitle(area: AreaRef, room: RoomRef, value: string): void;
  setRoomDescription(area: AreaRef, room: RoomRef, value: string): void;
  setRoomColor(area: AreaRef, room: RoomRef, value: string): void;
  setRoomLevel(area: AreaRef, room: RoomRef, value: number): void;
  setRoomX(area: AreaRef, room: RoomRef, value: number): void;
  setRoomY(area: AreaRef, room: RoomRef, value: number): void;
  setRoomProperty(area: AreaRef, room: RoomRef, name: string, value: string): void;
  setAreaProperty(area: AreaRef, name: string, value: string): void;
  addRoomTag(area: AreaRef, room: RoomRef, tag: string): void;
  removeRoomTag(area: AreaRef, room: RoomRef, tag: string): void;
  /** undefined when no room is found. */
  findNearestRoomWithTag(from: Room, tag: string): Room | null | undefined;
  findNearestRoomWithTags(from: Room, filter: { all?: string[]; none?: string[] }): Room | null | undefined;
  findNearestRoomInArea(from: Room, area: AreaRef): Room | null | undefined;
  findRoomByExternalId(externalId: string): Room | null | undefined;
  rescueRoomByExternalId(externalId: string): boolean;
  setRoomExternalId(area: AreaRef, room: RoomRef, externalId: string): void;
  /** The new room's number. */
  createRoom(area: AreaRef, params: CreateRoomParams): RoomNumber;
  updateRoom(area: AreaRef, room: RoomRef, fields: UpdateRoomParams): void;
  updateRooms(area: AreaRef, updates: [RoomNumber, UpdateRoomParams][]): void;
  /** The new exit's id. */
  createRoomExit(area: AreaRef, room: RoomRef, exit: ExitCreateParams): Promise<ExitId>;
  setRoomExit(area: AreaRef, room: RoomRef, exitId: ExitId, exit: ExitUpdateParams): void;
  deleteRoom(area: AreaRef, room: RoomRef): void;
  deleteRoomExit(area: AreaRef, room: RoomRef, exitId: ExitId): void;
  createLabel(area: AreaRef, label: LabelParams): Promise<LabelId>;
  createShape(area: AreaRef, shape: ShapeParams): Promise<ShapeId>;
  setLabel(area: AreaRef, labelId: LabelId, updates: LabelUpdateParams): void;
  setShape(area: AreaRef, shapeId: ShapeId, updates: ShapeUpdateParams): void;
  deleteLabel(area: AreaRef, labelId: LabelId): void;
  deleteShape(area: AreaRef, shapeId: ShapeId): void;
  exportArea(area: AreaRef): Promise<AreaJson>;
  /** The new areas' ids, in order. */
  importAreas(areas: AreaJson[]): Promise<AreaId[]>;
  importArea(area: AreaJson): Promise<AreaId>;
  /**
   * Resolves once every map edit made before the call is kept (for a map in
   * local files: written to its journal, so it outlives even a killed
   * process). Rejects with the count when edits made since the previous
   * flush could not be kept. While a map's storage cannot write, its edits
   * throw instead of being made.
   */
  flush(): Promise<void>;
}

declare const mapper: Mapper;
