// The parts of a document a transaction wrote, so that plug-ins keeping per-block state can
// redo only the blocks a keystroke touched instead of walking the whole note.
import type { Transaction } from "@tiptap/pm/state";
import { AddMarkStep, AttrStep, RemoveMarkStep, type Step } from "@tiptap/pm/transform";

export interface ChangedRange {
  from: number;
  to: number;
}

/** Ranges of the step's own output that it wrote, or null when the step does not say. */
function stepRanges(step: Step): ChangedRange[] | null {
  const ranges: ChangedRange[] = [];
  step.getMap().forEach((_oldStart, _oldEnd, newStart, newEnd) => ranges.push({ from: newStart, to: newEnd }));
  if (ranges.length > 0) return ranges;
  if (step instanceof AddMarkStep || step instanceof RemoveMarkStep) return [{ from: step.from, to: step.to }];
  if (step instanceof AttrStep) return [{ from: step.pos, to: step.pos + 1 }];
  return null;
}

/**
 * The ranges of `tr.doc` that the transaction's steps wrote (positions of the final
 * document), or null when a step's reach is unknown and the caller must look at everything.
 */
export function changedRanges(tr: Transaction): ChangedRange[] | null {
  const result: ChangedRange[] = [];
  for (let index = 0; index < tr.steps.length; index++) {
    const own = stepRanges(tr.steps[index]);
    if (!own) return null;
    // Map each range through the steps after this one.
    const later = tr.mapping.slice(index + 1);
    for (const range of own) {
      const from = later.map(range.from, -1);
      const to = Math.max(from, later.map(range.to, 1));
      result.push({ from, to });
    }
  }
  return result;
}
