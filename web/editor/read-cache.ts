// Documents read from the texts of the notes an editor showed last. Going back to a
// note whose text has not changed then skips reading it again (a 50 KB note takes
// several milliseconds to read). Documents are immutable, so one can be shown again
// as it is; a changed text, another schema or an old entry reads afresh.
import type { Schema } from "@tiptap/pm/model";
import type { LoadedDocument } from "./format/reader";

export const READ_CACHE_ENTRIES = 8;
/** Texts longer than this together are not kept (a few long notes would hold much memory). */
export const READ_CACHE_MAX_CHARACTERS = 4 * 1024 * 1024;

interface Entry {
  markdown: string;
  schema: Schema;
  loaded: LoadedDocument;
}

export class ReadCache {
  // Oldest first: a hit or a new entry moves its key to the end.
  private readonly entries = new Map<string, Entry>();
  private characters = 0;

  constructor(
    private readonly maxEntries = READ_CACHE_ENTRIES,
    private readonly maxCharacters = READ_CACHE_MAX_CHARACTERS,
  ) {}

  /** The document read from `markdown` under `key`, reading it (and keeping it) when it is not kept yet. */
  read(key: string, markdown: string, schema: Schema, readText: (markdown: string, schema: Schema) => LoadedDocument): LoadedDocument {
    const entry = this.entries.get(key);
    if (entry && entry.markdown === markdown && entry.schema === schema) {
      this.entries.delete(key);
      this.entries.set(key, entry);
      return entry.loaded;
    }
    const loaded = readText(markdown, schema);
    this.put(key, { markdown, schema, loaded });
    return loaded;
  }

  /** Whether a read of `markdown` under `key` would be answered without reading. */
  has(key: string, markdown: string, schema: Schema): boolean {
    const entry = this.entries.get(key);
    return !!entry && entry.markdown === markdown && entry.schema === schema;
  }

  get size(): number {
    return this.entries.size;
  }

  private put(key: string, entry: Entry): void {
    this.remove(key);
    if (entry.markdown.length > this.maxCharacters) return;
    this.entries.set(key, entry);
    this.characters += entry.markdown.length;
    for (const oldest of this.entries.keys()) {
      if (this.entries.size <= this.maxEntries && this.characters <= this.maxCharacters) break;
      this.remove(oldest);
    }
  }

  private remove(key: string): void {
    const entry = this.entries.get(key);
    if (!entry) return;
    this.entries.delete(key);
    this.characters -= entry.markdown.length;
  }
}
