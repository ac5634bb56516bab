// The local side of sync: the queue, sync state, repair paths and the wire format.
export * from "./protocol";
export * from "./queue";
export * from "./sync-state";
export * from "./backfill";
