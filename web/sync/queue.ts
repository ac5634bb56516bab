// The outgoing queue lives with the store, whose writes add to it in the same
// transaction; sync reads and acknowledges it from here.
export * from "@/store/sync-queue";
