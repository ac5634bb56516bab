// Three-way merge of note texts: two texts made from one base are combined when
// their changes touch different places. Texts are compared as words, runs of
// blanks and single marks, so that two edits of one paragraph merge as long as
// they change different words.
import { diff3Merge } from "node-diff3";

export interface TextMerge {
  /** The merged text; when the merge is not clean, `ours` unchanged. */
  text: string;
  /** False when both sides changed the same place differently. */
  clean: boolean;
}

const TOKENS = /\s+|[\p{L}\p{N}_]+|[^\s\p{L}\p{N}_]/gu;

const tokens = (text: string): string[] => text.match(TOKENS) ?? [];

export function mergeTexts(base: string, ours: string, theirs: string): TextMerge {
  if (ours === theirs || base === theirs) return { text: ours, clean: true };
  if (base === ours) return { text: theirs, clean: true };
  // Blanks at the very end (a writer's closing line break, present in one text and not
  // in another) are no edit of either side: the bodies are merged, and ours ends it.
  const end = /\s*$/;
  const [baseBody, oursBody, theirsBody] = [base, ours, theirs].map((text) => text.replace(end, ""));
  if (baseBody !== base || oursBody !== ours || theirsBody !== theirs) {
    const merged = mergeTexts(baseBody!, oursBody!, theirsBody!);
    return merged.clean ? { text: merged.text + ours.slice(oursBody!.length), clean: true } : { text: ours, clean: false };
  }
  const merged: string[] = [];
  for (const region of diff3Merge(tokens(ours), tokens(base), tokens(theirs), { excludeFalseConflicts: true })) {
    if (!region.ok) return { text: ours, clean: false };
    merged.push(...region.ok);
  }
  return { text: merged.join(""), clean: true };
}
