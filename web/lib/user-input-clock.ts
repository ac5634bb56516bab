// When the user last pressed a key or a pointer button anywhere in the page. A focus the
// interface asked for (a new note's title, say) is dropped when the user has clicked or
// typed since it was asked for: by then they have put the caret where they want it, and
// a late focus would carry their next keys somewhere else.

let lastInputAt = Number.NEGATIVE_INFINITY;
// When the focus last moved to an element: the one focused now got it then.
let lastFocusAt = Number.NEGATIVE_INFINITY;
let watched: Document | null = null;

const seen = () => {
  lastInputAt = performance.now();
};
const focused = () => {
  lastFocusAt = performance.now();
};

/** Starts watching the user's keys and presses in `doc` (once; later calls do nothing). */
export function watchUserInput(doc: Document = document): void {
  if (watched === doc) return;
  watched?.removeEventListener("pointerdown", seen, true);
  watched?.removeEventListener("keydown", seen, true);
  watched?.removeEventListener("focusin", focused, true);
  watched = doc;
  doc.addEventListener("pointerdown", seen, true);
  doc.addEventListener("keydown", seen, true);
  doc.addEventListener("focusin", focused, true);
}

/** Whether the user has pressed a key or the pointer since `since` (a `performance.now()` time). */
export function userInputSince(since: number): boolean {
  return lastInputAt > since;
}

/**
 * Whether the focus went, since `since`, to a field the user types in (an input, a text area,
 * an editable region, or anything in a dialog) outside `own`: an automatic focus asked for
 * before never takes the caret from there, however it got there (a menu command focuses a
 * field without any press in the page). A field the user was already in when they asked for
 * the focus (a new note from the search field, say) gives it up.
 */
export function userMovedToField(since: number, own: readonly (Element | null | undefined)[], doc: Document = document): boolean {
  const active = doc.activeElement;
  if (lastFocusAt <= since || !active || active === doc.body || own.some((element) => element?.contains(active))) return false;
  return (
    active.matches("input, textarea, select") ||
    (active instanceof HTMLElement && active.isContentEditable) ||
    active.closest("dialog, [role='dialog'], [role='alertdialog']") !== null
  );
}
