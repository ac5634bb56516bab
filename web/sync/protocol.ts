// The wire format lives with the store (its payloads derive from the record
// schemas); sync speaks it from here.
export * from "@/store/sync-protocol";
