// Note drag and drop in a workspace window: the provider that watches the
// note drags of the window, shares which drags some window handled, and runs
// the unhandled-drop check for the drags that started here; the drag-source
// and drop-target hooks the rows, tabs, folders and sidebar use.
import { combine } from "@atlaskit/pragmatic-drag-and-drop/combine";
import { draggable, dropTargetForElements, monitorForElements } from "@atlaskit/pragmatic-drag-and-drop/element/adapter";
import { dropTargetForExternal, monitorForExternal } from "@atlaskit/pragmatic-drag-and-drop/external/adapter";
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { emit, isDesktopShell, listen } from "@/lib/bridge";
import { outerPosition } from "@/lib/window";
import {
  activeDragPayload,
  carriesNoteDrag,
  checkCrossWindowDrop,
  createDragToken,
  dragImageOffset,
  dragPointOnScreen,
  dropPointAtEnd,
  HandledDragRecord,
  isUnhandledDragEnd,
  noteDragData,
  NOTE_DND_ACTIVE_DRAG_STORAGE_KEY,
  NOTE_DND_DROP_HANDLED_EVENT,
  NOTE_DND_DROP_HANDLED_STORAGE_KEY,
  NOTE_DRAG_MIME_TYPE,
  parseActiveNoteDrag,
  parseDropHandledAnnouncement,
  parseDropHandledStorageValue,
  readNoteDragPayload,
  readNoteDragPayloadFromDataTransfer,
  UNHANDLED_DROP_GRACE_MS,
  wholeDragPoint,
  type ActiveNoteDrag,
  type DragPoint,
  type NoteDragSourcePayload,
  type NoteTabDragPayload,
  type ScreenPoint,
} from "./note-dnd";

export interface UnhandledNoteDrop {
  payload: NoteTabDragPayload;
  dropPoint: ScreenPoint | null;
}

interface NoteDndContextValue {
  activePayload: NoteTabDragPayload | null;
  markDropHandled: (payload: NoteTabDragPayload | null) => void;
  /** The window's session, or null while it has none (sources are off then). */
  sessionId: string | null;
  /** Whether a drag from another window may be taken here. */
  acceptsForeignDrag: () => boolean;
  /** The payload of a drop from another window when it may act here, else null. */
  checkForeignDrop: (payload: NoteTabDragPayload | null) => NoteTabDragPayload | null;
  /** Called by a drag source when its drag starts. */
  announceDrag: (payload: NoteTabDragPayload) => void;
}

const NoteDndContext = createContext<NoteDndContextValue | null>(null);

function readActiveDrag(): ActiveNoteDrag | null {
  try {
    return parseActiveNoteDrag(window.localStorage.getItem(NOTE_DND_ACTIVE_DRAG_STORAGE_KEY));
  } catch {
    return null;
  }
}

function writeStorage(key: string, value: string | null): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // Storage unavailable: the other windows rely on the drag's drop effect alone.
  }
}

/**
 * Where this page's top-left corner lies on the screen, in page pixels: the
 * window's place, which the desktop host knows, and the menu bar above the
 * page. Null outside the host or when the host cannot say.
 */
export async function hostPageOriginOnScreen(): Promise<{ x: number; y: number } | null> {
  if (!isDesktopShell()) return null;
  try {
    const outer = await outerPosition();
    const scale = window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
    return {
      x: outer.x / scale + Math.max(0, window.outerWidth - window.innerWidth),
      y: outer.y / scale + Math.max(0, window.outerHeight - window.innerHeight),
    };
  } catch {
    return null;
  }
}

export interface NoteDndProviderProps {
  children?: ReactNode;
  organizationId: string;
  sessionId: string | null;
  onUnhandledNoteDrop: (drop: UnhandledNoteDrop) => void;
  /** Where the page's top-left corner lies on the screen (for the drop point); the host's answer by default. */
  pageOriginOnScreen?: () => Promise<{ x: number; y: number } | null>;
}

export function NoteDndProvider({
  children,
  organizationId,
  sessionId,
  onUnhandledNoteDrop,
  pageOriginOnScreen = hostPageOriginOnScreen,
}: NoteDndProviderProps) {
  const [activePayload, setActivePayload] = useState<NoteTabDragPayload | null>(null);
  const record = useRef(new HandledDragRecord());
  const remembered = useRef<DragPoint | null>(null);
  const ownDrag = useRef<NoteTabDragPayload | null>(null);
  // Whether some window announced the drag of this window as handled.
  const ownDragHandled = useRef(false);
  const dragEnd = useRef<{ dropEffect: string; point: DragPoint | null } | null>(null);
  const onUnhandled = useRef(onUnhandledNoteDrop);
  onUnhandled.current = onUnhandledNoteDrop;
  const pageOrigin = useRef(pageOriginOnScreen);
  pageOrigin.current = pageOriginOnScreen;
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const markDropHandled = useCallback((payload: NoteTabDragPayload | null) => {
    const token = payload?.dragToken;
    if (!token) return;
    const handledAt = Date.now();
    record.current.record(token, handledAt);
    const announcement = { dragToken: token, handledAt };
    window.dispatchEvent(new CustomEvent(NOTE_DND_DROP_HANDLED_EVENT, { detail: announcement }));
    writeStorage(NOTE_DND_DROP_HANDLED_STORAGE_KEY, JSON.stringify(announcement));
    if (isDesktopShell()) emit(NOTE_DND_DROP_HANDLED_EVENT, announcement).catch(() => {});
  }, []);

  const finishOwnDragRef = useRef<() => void>(() => {});

  // Drags handled in any window. A drop another window took ends this
  // window's drag at once: no end of it may come here (the engine sends none
  // for some drops), and one coming late must not find the record gone.
  useEffect(() => {
    const take = (value: { dragToken: string; handledAt?: number } | null) => {
      if (!value) return;
      record.current.record(value.dragToken, value.handledAt ?? Date.now());
      if (ownDrag.current?.dragToken === value.dragToken) {
        ownDragHandled.current = true;
        finishOwnDragRef.current();
      }
    };
    const onEvent = (event: Event) => take(parseDropHandledAnnouncement((event as CustomEvent).detail));
    const onStorage = (event: StorageEvent) => {
      if (event.key === NOTE_DND_DROP_HANDLED_STORAGE_KEY) take(parseDropHandledStorageValue(event.newValue));
    };
    window.addEventListener(NOTE_DND_DROP_HANDLED_EVENT, onEvent);
    window.addEventListener("storage", onStorage);
    let unlisten: (() => void) | null = null;
    let stopped = false;
    if (isDesktopShell()) {
      listen(NOTE_DND_DROP_HANDLED_EVENT, (event) => take(parseDropHandledAnnouncement(event.payload)))
        .then((stop) => (stopped ? stop() : (unlisten = stop)))
        .catch(() => {});
    }
    return () => {
      stopped = true;
      unlisten?.();
      window.removeEventListener(NOTE_DND_DROP_HANDLED_EVENT, onEvent);
      window.removeEventListener("storage", onStorage);
    };
  }, []);

  const runUnhandledCheck = useCallback((payload: NoteTabDragPayload, dropPoint: DragPoint | null) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      if (record.current.take(payload.dragToken)) return;
      if (!dropPoint) {
        onUnhandled.current({ payload, dropPoint: null });
        return;
      }
      void pageOrigin
        .current()
        .catch(() => null)
        .then((origin) => onUnhandled.current({ payload, dropPoint: dragPointOnScreen(dropPoint, origin) }));
    }, UNHANDLED_DROP_GRACE_MS);
    timers.current.add(timer);
  }, []);

  // The end of a drag that started here decides whether the notes tear out.
  const finishOwnDrag = useCallback(() => {
    const payload = ownDrag.current;
    if (!payload) return;
    ownDrag.current = null;
    setActivePayload(null);
    if (readActiveDrag()?.dragToken === payload.dragToken) writeStorage(NOTE_DND_ACTIVE_DRAG_STORAGE_KEY, null);
    const end = dragEnd.current;
    dragEnd.current = null;
    const handled = ownDragHandled.current || (!!payload.dragToken && record.current.has(payload.dragToken));
    if (!isUnhandledDragEnd({ payload, dropEffect: end?.dropEffect, handled })) {
      record.current.take(payload.dragToken);
      return;
    }
    runUnhandledCheck(payload, dropPointAtEnd(end?.point ?? null, remembered.current));
  }, [runUnhandledCheck]);
  finishOwnDragRef.current = finishOwnDrag;

  // Whether the drag of this window has been seen moving over the page yet.
  const moving = useRef(false);

  useEffect(() => {
    const onDragOver = (event: DragEvent) => {
      const point = wholeDragPoint(event);
      if (point) remembered.current = point;
    };
    const onDragMove = () => {
      if (ownDrag.current) moving.current = true;
    };
    // WebKitGTK sends no dragend for a drop that nothing took: the drag has
    // ended when the page sees the pointer move again with no button held
    // (it sends such a move once just after the start too, before any drag
    // event, which is why only moves after one count).
    const onPointerMove = (event: PointerEvent) => {
      if (!ownDrag.current || !moving.current || event.buttons !== 0) return;
      dragEnd.current = { dropEffect: "none", point: wholeDragPoint(event) };
      finishOwnDrag();
    };
    // Registered before the drag machinery binds its own end listener, so the
    // end's drop effect and position are known when it reports the drop.
    const onDragEnd = (event: DragEvent) => {
      if (!ownDrag.current) return;
      dragEnd.current = { dropEffect: event.dataTransfer?.dropEffect ?? "none", point: wholeDragPoint(event) };
    };
    window.addEventListener("dragover", onDragOver, true);
    window.addEventListener("dragend", onDragEnd, true);
    window.addEventListener("dragover", onDragMove, true);
    window.addEventListener("dragleave", onDragMove, true);
    window.addEventListener("pointermove", onPointerMove, true);
    const pending = timers.current;
    return () => {
      window.removeEventListener("dragover", onDragOver, true);
      window.removeEventListener("dragend", onDragEnd, true);
      window.removeEventListener("dragover", onDragMove, true);
      window.removeEventListener("dragleave", onDragMove, true);
      window.removeEventListener("pointermove", onPointerMove, true);
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, [finishOwnDrag]);

  useEffect(
    () =>
      combine(
        monitorForElements({
          canMonitor: ({ source }) => readNoteDragPayload(source) !== null,
          onDragStart: ({ source }) => {
            const payload = readNoteDragPayload(source);
            ownDrag.current = payload;
            ownDragHandled.current = false;
            moving.current = false;
            dragEnd.current = null;
            remembered.current = null;
            setActivePayload(payload);
          },
          onDrop: () => finishOwnDrag(),
        }),
        // Drags of other windows: shown while over this window, never torn out from here.
        monitorForExternal({
          canMonitor: ({ source }) => carriesNoteDrag(source.types),
          onDragStart: () => {
            remembered.current = null;
            setActivePayload(activeDragPayload(readActiveDrag(), organizationId));
          },
          onDrop: () => setActivePayload(null),
        }),
      ),
    [finishOwnDrag, organizationId],
  );

  const announceDrag = useCallback(
    (payload: NoteTabDragPayload) => {
      if (!payload.dragToken) return;
      const active: ActiveNoteDrag = {
        dragToken: payload.dragToken,
        organizationId,
        sourceSessionId: payload.sourceSessionId,
        sourceKind: payload.sourceKind,
        noteIds: payload.noteIds,
      };
      writeStorage(NOTE_DND_ACTIVE_DRAG_STORAGE_KEY, JSON.stringify(active));
    },
    [organizationId],
  );

  const acceptsForeignDrag = useCallback(() => readActiveDrag()?.organizationId === organizationId, [organizationId]);
  const checkForeignDrop = useCallback(
    (payload: NoteTabDragPayload | null) => {
      const checked = checkCrossWindowDrop(payload, readActiveDrag(), organizationId);
      if (checked.ok) return checked.payload;
      if (payload) console.warn(`A note drop from another window was refused (${checked.reason}).`);
      return null;
    },
    [organizationId],
  );

  const value = useMemo<NoteDndContextValue>(
    () => ({ activePayload, markDropHandled, sessionId, acceptsForeignDrag, checkForeignDrop, announceDrag }),
    [acceptsForeignDrag, activePayload, announceDrag, checkForeignDrop, markDropHandled, sessionId],
  );
  return <NoteDndContext.Provider value={value}>{children}</NoteDndContext.Provider>;
}

const inactive: NoteDndContextValue = {
  activePayload: null,
  markDropHandled: () => {},
  sessionId: null,
  acceptsForeignDrag: () => false,
  checkForeignDrop: () => null,
  announceDrag: () => {},
};

function useNoteDndContext(): NoteDndContextValue {
  return useContext(NoteDndContext) ?? inactive;
}

export function useNoteDndState(): {
  activePayload: NoteTabDragPayload | null;
  markDropHandled: (payload: NoteTabDragPayload | null) => void;
} {
  const { activePayload, markDropHandled } = useNoteDndContext();
  return { activePayload, markDropHandled };
}

/** The notes of this window's drag of `kind` under way (to dim their rows or tabs), or an empty set. */
export function useDraggedNoteIds(kind: NoteDragSourcePayload["sourceKind"]): ReadonlySet<string> {
  const { activePayload, sessionId } = useNoteDndContext();
  return useMemo(
    () =>
      activePayload && sessionId && activePayload.sourceKind === kind && activePayload.sourceSessionId === sessionId
        ? new Set(activePayload.noteIds)
        : new Set<string>(),
    [activePayload, kind, sessionId],
  );
}

/** The window's session id for drag payloads, or null while it has none. */
export function useNoteDragSessionId(): string | null {
  return useNoteDndContext().sessionId;
}

/** A copy of `element` as the drag image, removed at the next frame. */
function setDragImage(element: HTMLElement, setImage: DataTransfer["setDragImage"]): void {
  const rect = element.getBoundingClientRect();
  const copy = element.cloneNode(true) as HTMLElement;
  copy.removeAttribute("id");
  Object.assign(copy.style, {
    position: "fixed",
    top: "-10000px",
    left: "-10000px",
    width: `${rect.width}px`,
    opacity: "1",
    transform: "none",
    borderRadius: "6px",
    boxShadow: "0 2px 8px rgb(0 0 0 / 0.18)",
    pointerEvents: "none",
  });
  const computed = getComputedStyle(element);
  if (!computed.backgroundColor || computed.backgroundColor === "rgba(0, 0, 0, 0)") copy.style.background = "var(--background, white)";
  document.body.append(copy);
  const offset = dragImageOffset(rect.width, rect.height);
  setImage(copy, offset.x, offset.y);
  requestAnimationFrame(() => copy.remove());
}

/**
 * Makes `element` a note drag source. `getPayload` is read when a drag starts
 * (the selection then decides which notes go); null starts no drag.
 */
/**
 * A note's row or tab: its element registered with its list under the note's
 * id, and a drag source of the note. Answers the element and its ref.
 */
export function useNoteDragElement(
  noteId: string,
  register: (noteId: string, element: HTMLButtonElement | null) => void,
  dragPayload: (noteId: string) => NoteDragSourcePayload | null,
) {
  const [element, setElement] = useState<HTMLButtonElement | null>(null);
  const ref = useCallback(
    (next: HTMLButtonElement | null) => {
      register(noteId, next);
      setElement(next);
    },
    [noteId, register],
  );
  useNoteDragSource({ element, getPayload: () => dragPayload(noteId) });
  return { element, ref };
}

export function useNoteDragSource({
  element,
  getPayload,
  disabled = false,
}: {
  element: HTMLElement | null;
  getPayload: () => NoteDragSourcePayload | null;
  disabled?: boolean;
}): void {
  const { announceDrag, sessionId } = useNoteDndContext();
  const read = useRef(getPayload);
  read.current = getPayload;
  const off = disabled || !sessionId;
  useEffect(() => {
    if (!element || off) return;
    // One token per drag, made at the first request for the drag's data.
    let current: NoteTabDragPayload | null = null;
    const payload = (): NoteTabDragPayload | null => {
      if (current) return current;
      const base = read.current();
      if (!base || base.noteIds.length === 0) return null;
      current = { ...base, noteIds: [...base.noteIds], dragToken: createDragToken() };
      return current;
    };
    // A note only ever moves: offering the one action lets the desktop finish
    // the drop with it (WebKitGTK finishes a drop with every action the drag
    // offered, which GTK refuses when there are several, and the drag image
    // then stays on screen).
    const moveOnly = (event: DragEvent) => {
      if (event.dataTransfer) event.dataTransfer.effectAllowed = "move";
    };
    element.addEventListener("dragstart", moveOnly);
    const stop = draggable({
      element,
      canDrag: () => payload() !== null,
      getInitialData: () => {
        const value = payload();
        return value ? noteDragData(value) : {};
      },
      getInitialDataForExternal: () => {
        const value = payload();
        return value ? { [NOTE_DRAG_MIME_TYPE]: JSON.stringify(value) } : {};
      },
      onGenerateDragPreview: ({ nativeSetDragImage }) => {
        if (nativeSetDragImage) setDragImage(element, nativeSetDragImage);
      },
      onDragStart: () => {
        if (current) announceDrag(current);
      },
      onDrop: () => {
        current = null;
      },
    });
    return () => {
      stop();
      element.removeEventListener("dragstart", moveOnly);
    };
  }, [announceDrag, element, off]);
}

export interface NoteDropTargetArgs {
  /** The pointer's position in the page. */
  clientX: number;
  clientY: number;
  /** Whether the drag came from another window. */
  external: boolean;
}

export interface InnermostTarget {
  element: Element;
  data: Record<string | symbol, unknown>;
}

export interface NoteDropTargetOptions {
  element: HTMLElement | null;
  disabled?: boolean;
  /** Data other targets see for this one (the tab strip reads its tabs'). */
  getData?: (args: { clientX: number; clientY: number; element: Element }) => Record<string, unknown>;
  /** Only for drags of this window (the tabs): drags from other windows pass through to the enclosing target. */
  elementsOnly?: boolean;
  /** Whether this target acts for the innermost target under the pointer; by default only when it is itself. */
  ownsInnermost?: (innermost: InnermostTarget, self: Element) => boolean;
  /** While a drag moves over the window: the innermost target this target acts for, or null. */
  onOver?: (innermost: InnermostTarget | null, args: NoteDropTargetArgs) => void;
  /** A drop this target acts for; the drag is recorded as handled before it runs. */
  onDrop?: (payload: NoteTabDragPayload, innermost: InnermostTarget, args: NoteDropTargetArgs) => void;
}

const defaultOwns = (innermost: InnermostTarget, self: Element) => innermost.element === self;

/** Makes `element` a drop target for note drags of this window and of the other windows of this organisation. */
export function useNoteDropTarget(options: NoteDropTargetOptions): void {
  const { element, disabled = false, elementsOnly = false } = options;
  const { markDropHandled, acceptsForeignDrag, checkForeignDrop } = useNoteDndContext();
  const latest = useRef(options);
  latest.current = options;

  useEffect(() => {
    if (!element || disabled) return;
    const owned = (targets: readonly InnermostTarget[]): InnermostTarget | null => {
      const innermost = targets[0];
      if (!innermost) return null;
      return (latest.current.ownsInnermost ?? defaultOwns)(innermost, element) ? innermost : null;
    };
    const over = (targets: readonly InnermostTarget[], args: NoteDropTargetArgs) => latest.current.onOver?.(owned(targets), args);
    const leave = (args: NoteDropTargetArgs) => latest.current.onOver?.(null, args);
    const argsOf = (input: { clientX: number; clientY: number }, external: boolean): NoteDropTargetArgs => ({
      clientX: input.clientX,
      clientY: input.clientY,
      external,
    });
    const getData = (args: { input: { clientX: number; clientY: number }; element: Element }) =>
      latest.current.getData?.({ clientX: args.input.clientX, clientY: args.input.clientY, element: args.element }) ?? {};

    const cleanups = [
      dropTargetForElements({
        element,
        canDrop: ({ source }) => readNoteDragPayload(source) !== null,
        getData,
        getDropEffect: () => "move",
        onDragEnter: ({ location }) => over(location.current.dropTargets, argsOf(location.current.input, false)),
        onDrag: ({ location }) => over(location.current.dropTargets, argsOf(location.current.input, false)),
        onDragLeave: ({ location }) => leave(argsOf(location.current.input, false)),
        onDrop: ({ source, location }) => {
          const args = argsOf(location.current.input, false);
          leave(args);
          const innermost = owned(location.current.dropTargets);
          const payload = readNoteDragPayload(source);
          if (!innermost || !payload) return;
          markDropHandled(payload);
          latest.current.onDrop?.(payload, innermost, args);
        },
      }),
    ];
    if (!elementsOnly) {
      cleanups.push(
        dropTargetForExternal({
          element,
          canDrop: ({ source }) => carriesNoteDrag(source.types) && acceptsForeignDrag(),
          getData,
          getDropEffect: () => "move",
          onDragEnter: ({ location }) => over(location.current.dropTargets, argsOf(location.current.input, true)),
          onDrag: ({ location }) => over(location.current.dropTargets, argsOf(location.current.input, true)),
          onDragLeave: ({ location }) => leave(argsOf(location.current.input, true)),
          onDrop: ({ source, location }) => {
            const args = argsOf(location.current.input, true);
            leave(args);
            const innermost = owned(location.current.dropTargets);
            if (!innermost) return;
            const payload = checkForeignDrop(
              readNoteDragPayloadFromDataTransfer({ getData: (type) => source.getStringData(type) ?? "", types: source.types }),
            );
            if (!payload) return;
            markDropHandled(payload);
            latest.current.onDrop?.(payload, innermost, args);
          },
        }),
      );
    }
    return combine(...cleanups);
  }, [acceptsForeignDrag, checkForeignDrop, disabled, element, elementsOnly, markDropHandled]);
}
