// The tab strip of a workspace window and the flag icons of tabs and sidebar rows.
import { ArchiveIcon, EyeOffIcon, LockIcon, LockOpenIcon } from "lucide-react";
import { memo, useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { noteSummaryEquals, type NoteSummary } from "@/store";
import { cn } from "@/ui/utils";
import { NOTE_TAB_DRAG_TYPE, type NoteDragSourcePayload } from "./note-dnd";
import { useDraggedNoteIds, useNoteDragElement, useNoteDragSessionId, useNoteDropTarget } from "./note-dnd-provider";
import {
  closestTabEdge,
  isTabDropTargetData,
  NOTE_TAB_DROP_TARGET,
  NOTE_TAB_STRIP_DROP_TARGET,
  tabDropAt,
  tabDropFromTarget,
  type TabDropIndicator,
  type TabEdge,
} from "./note-drop-rules";
import { NoteContextMenu } from "./note-menus";
import { useTabsWorkspace } from "./notes-workspace-provider";

/** Flag labels in their fixed order: locked, hidden, archived. */
export function noteFlagLabels(note: Pick<NoteSummary, "locked" | "hidden" | "archived">): string[] {
  const labels: string[] = [];
  if (note.locked) labels.push("Locked");
  if (note.hidden) labels.push("Hidden");
  if (note.archived) labels.push("Archived");
  return labels;
}

export function NoteFlags({
  note,
  vaultUnlocked,
  className,
}: {
  note: Pick<NoteSummary, "locked" | "hidden" | "archived">;
  vaultUnlocked: boolean;
  className?: string;
}) {
  const labels = noteFlagLabels(note);
  if (labels.length === 0) return null;
  const text = labels.join(", ");
  return (
    <span
      role="img"
      aria-label={`Flags: ${text}`}
      title={text}
      className={cn("flex shrink-0 items-center gap-0.5 text-muted-foreground [&_svg]:size-3", className)}
    >
      {note.locked && (vaultUnlocked ? <LockOpenIcon aria-hidden /> : <LockIcon aria-hidden />)}
      {note.hidden && <EyeOffIcon aria-hidden />}
      {note.archived && <ArchiveIcon aria-hidden />}
    </span>
  );
}

interface NoteTabProps {
  note: NoteSummary;
  index: number;
  highlighted: boolean;
  selected: boolean;
  vaultUnlocked: boolean;
  /** Drawn faded while this window's drag of tabs includes the tab. */
  dimmed?: boolean;
  /** The edge where a drop would land while a note drag is over the tab. */
  dropEdge?: TabEdge | null;
  onSelect: (noteId: string, index: number, event: React.MouseEvent) => void;
  register: (noteId: string, element: HTMLButtonElement | null) => void;
  dragPayload: (noteId: string) => NoteDragSourcePayload | null;
}

export const NoteTab = memo(
  function NoteTab({
    note,
    index,
    highlighted,
    selected,
    vaultUnlocked,
    dimmed = false,
    dropEdge = null,
    onSelect,
    register,
    dragPayload,
  }: NoteTabProps) {
    const muted = (note.hidden || note.archived) && !highlighted;
    const noteId = note.id;
    const { element, ref } = useNoteDragElement(noteId, register, dragPayload);
    useNoteDropTarget({
      element,
      elementsOnly: true,
      getData: ({ clientX, element: target }) => ({
        type: NOTE_TAB_DROP_TARGET,
        noteId,
        index,
        edge: closestTabEdge(target.getBoundingClientRect(), clientX),
      }),
    });
    return (
      <NoteContextMenu note={note} variant="tab">
        <button
          type="button"
          role="tab"
          aria-selected={highlighted}
          data-note-item="true"
          data-note-tab-id={note.id}
          data-dragging={dimmed || undefined}
          ref={ref}
          onClick={(event) => onSelect(note.id, index, event)}
          className={cn(
            "relative flex h-7 shrink-0 items-center gap-1 rounded-md px-2.5 text-xs transition-colors outline-none",
            "hover:bg-muted focus-visible:ring-2 focus-visible:ring-ring/50",
            highlighted ? "bg-muted text-foreground" : "text-muted-foreground",
            selected && !highlighted && "bg-accent text-accent-foreground",
            dimmed && "opacity-40",
          )}
        >
          {dropEdge && (
            <span
              aria-hidden
              data-tab-drop-indicator={dropEdge}
              className={cn("absolute inset-y-1 w-0.5 rounded-full bg-primary", dropEdge === "left" ? "-left-[3px]" : "-right-[3px]")}
            />
          )}
          <span className={cn("max-w-[160px] truncate", muted && "opacity-60")}>{note.title}</span>
          <NoteFlags note={note} vaultUnlocked={vaultUnlocked} />
        </button>
      </NoteContextMenu>
    );
  },
  (a, b) =>
    noteSummaryEquals(a.note, b.note) &&
    a.index === b.index &&
    a.highlighted === b.highlighted &&
    a.selected === b.selected &&
    a.vaultUnlocked === b.vaultUnlocked &&
    a.dimmed === b.dimmed &&
    a.dropEdge === b.dropEdge &&
    a.onSelect === b.onSelect &&
    a.register === b.register &&
    a.dragPayload === b.dragPayload,
);

/** The tab a strip key moves to, or null at either end. */
export function tabKeyTarget(ids: readonly string[], start: string | null, key: "ArrowLeft" | "ArrowRight", toEnd: boolean): string | null {
  if (ids.length === 0) return null;
  if (toEnd) {
    const target = key === "ArrowLeft" ? ids[0] : ids[ids.length - 1];
    return target === start ? null : target;
  }
  const position = start ? ids.indexOf(start) : -1;
  if (position === -1) return key === "ArrowLeft" ? ids[ids.length - 1] : ids[0];
  const next = position + (key === "ArrowLeft" ? -1 : 1);
  return next < 0 || next >= ids.length ? null : ids[next];
}

export function NoteTabs({ className }: { className?: string }) {
  const {
    openNotes,
    displayActiveNoteId,
    selectedNoteIds,
    vaultUnlocked,
    selectNoteWithModifiers,
    navigateToNoteWithKeyboard,
    insertNotesIntoCurrentWindowTabs,
  } = useTabsWorkspace();
  const elements = useRef(new Map<string, HTMLButtonElement>());
  const keyboardPosition = useRef<string | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const [fades, setFades] = useState({ left: false, right: false });
  const ids = openNotes.map((note) => note.id);
  const idsRef = useRef(ids);
  idsRef.current = ids;
  const selectedRef = useRef(selectedNoteIds);
  selectedRef.current = selectedNoteIds;
  const sessionId = useNoteDragSessionId();
  const dragged = useDraggedNoteIds("tab");
  const [indicator, setIndicator] = useState<TabDropIndicator | null>(null);
  const [strip, setStrip] = useState<HTMLDivElement | null>(null);

  // A tab's drag carries the selected open tabs in tab order when the tab is one of them.
  const dragPayload = useCallback(
    (noteId: string): NoteDragSourcePayload | null => {
      if (!sessionId) return null;
      const chosen = new Set(selectedRef.current);
      const noteIds = chosen.has(noteId) ? idsRef.current.filter((id) => chosen.has(id)) : [noteId];
      return { type: NOTE_TAB_DRAG_TYPE, noteIds: noteIds.length > 0 ? noteIds : [noteId], sourceSessionId: sessionId, sourceKind: "tab" };
    },
    [sessionId],
  );

  /** Insert position over the strip: from the innermost tab target, or from the pointer for other windows' drags. */
  const dropPosition = useCallback((innermostData: unknown, clientX: number, external: boolean) => {
    if (external) {
      const boxes = idsRef.current.flatMap((id) => {
        const rect = elements.current.get(id)?.getBoundingClientRect();
        return rect ? [{ noteId: id, left: rect.left, right: rect.right }] : [];
      });
      return tabDropAt(boxes, clientX);
    }
    return tabDropFromTarget(innermostData);
  }, []);

  useNoteDropTarget({
    element: strip,
    getData: () => ({ type: NOTE_TAB_STRIP_DROP_TARGET, insertIndex: idsRef.current.length }),
    ownsInnermost: (innermost, self) => innermost.element === self || isTabDropTargetData(innermost.data),
    onOver: (innermost, args) => {
      const position = innermost ? dropPosition(innermost.data, args.clientX, args.external) : null;
      setIndicator((current) => {
        const next = position?.indicator ?? null;
        if (current === next) return current;
        if (current && next && current !== "end" && next !== "end" && current.noteId === next.noteId && current.edge === next.edge) {
          return current;
        }
        return next;
      });
    },
    onDrop: (payload, innermost, args) => {
      setIndicator(null);
      const position = dropPosition(innermost.data, args.clientX, args.external);
      if (!position) return;
      void insertNotesIntoCurrentWindowTabs(payload.noteIds, position.index, {
        activateNoteId: payload.noteIds[0],
        sourceSessionId: payload.sourceSessionId,
        sourceKind: payload.sourceKind,
        removeFromSource: payload.sourceKind === "tab",
      });
    },
  });

  const register = useCallback((noteId: string, element: HTMLButtonElement | null) => {
    if (element) elements.current.set(noteId, element);
    else elements.current.delete(noteId);
  }, []);

  const onSelect = useCallback(
    (noteId: string, _index: number, event: React.MouseEvent) => {
      elements.current.get(noteId)?.focus();
      keyboardPosition.current = noteId;
      selectNoteWithModifiers(noteId, idsRef.current, {
        shiftKey: event.shiftKey,
        metaKey: event.metaKey,
        ctrlKey: event.ctrlKey,
      });
    },
    [selectNoteWithModifiers],
  );

  const updateFades = useCallback(() => {
    const element = scroller.current;
    if (!element) return;
    const left = element.scrollLeft > 2;
    const right = element.scrollWidth - element.clientWidth - element.scrollLeft > 2;
    setFades((current) => (current.left === left && current.right === right ? current : { left, right }));
  }, []);

  useEffect(() => {
    const element = scroller.current;
    if (!element) return;
    updateFades();
    const observer = new ResizeObserver(updateFades);
    observer.observe(element);
    return () => observer.disconnect();
  }, [updateFades, openNotes.length]);

  const onKeyDownCapture = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
    const focused = [...elements.current.entries()].find(([, element]) => element === document.activeElement)?.[0];
    const candidates = [focused, keyboardPosition.current, displayActiveNoteId];
    const start = candidates.find((id): id is string => !!id && ids.includes(id)) ?? null;
    const target = tabKeyTarget(ids, start, event.key, event.metaKey || event.ctrlKey);
    if (!target) return;
    event.preventDefault();
    event.stopPropagation();
    keyboardPosition.current = target;
    navigateToNoteWithKeyboard(target, ids, { shiftKey: event.shiftKey }, { isRepeat: event.repeat });
    requestAnimationFrame(() => {
      const element = elements.current.get(target);
      element?.focus();
      element?.scrollIntoView({ block: "nearest", inline: "nearest" });
    });
  };

  return (
    <div
      ref={setStrip}
      data-tab-strip="true"
      data-drop-over={indicator !== null || undefined}
      className={cn("relative min-w-0 flex-1 rounded-md border border-transparent", indicator !== null && "border-ring/60", className)}
    >
      <div
        ref={scroller}
        role="tablist"
        aria-label="Open notes"
        onScroll={updateFades}
        onKeyDownCapture={onKeyDownCapture}
        className="flex [scrollbar-width:none] items-center gap-1 overflow-x-auto [&::-webkit-scrollbar]:hidden"
      >
        {openNotes.map((note, index) => (
          <NoteTab
            key={note.id}
            note={note}
            index={index}
            highlighted={note.id === displayActiveNoteId}
            selected={selectedNoteIds.includes(note.id)}
            vaultUnlocked={vaultUnlocked}
            dimmed={dragged.has(note.id)}
            dropEdge={indicator && indicator !== "end" && indicator.noteId === note.id ? indicator.edge : null}
            onSelect={onSelect}
            register={register}
            dragPayload={dragPayload}
          />
        ))}
        {indicator === "end" && <span aria-hidden data-tab-drop-indicator="end" className="h-5 w-0.5 shrink-0 rounded-full bg-primary" />}
        {/* Room after the last tab, so the strip's end takes drops even when the tabs fill it. */}
        <span aria-hidden className="h-7 min-w-6 flex-1" />
      </div>
      <div
        aria-hidden
        className={cn(
          "pointer-events-none absolute inset-y-0 left-0 w-5 bg-gradient-to-r from-background to-transparent transition-opacity duration-150",
          fades.left ? "opacity-100" : "opacity-0",
        )}
      />
      <div
        aria-hidden
        className={cn(
          "pointer-events-none absolute inset-y-0 right-0 w-5 bg-gradient-to-l from-background to-transparent transition-opacity duration-150",
          fades.right ? "opacity-100" : "opacity-0",
        )}
      />
    </div>
  );
}
