// The note editor as the rest of the interface shows it: its code (the rich-text
// engine, its extensions and the note format) loads the first time a note is
// shown, or with the window that shows a note at once (see the router).
import { forwardRef } from "react";
import { LazyPartBoundary, lazyPart } from "@/ui/lazy-part";
import { cn } from "@/ui/utils";
import type { EditorHandle, EditorProps } from "./editor";

const loaded = lazyPart<EditorProps & { ref?: React.Ref<EditorHandle> }>(() =>
  import("./editor").then((module) => ({ default: module.Editor })),
);

/** Loads the editor's code; a window that shows a note at once waits for it with its own code. */
export const loadEditor = loaded.load;

/**
 * Stands where the editor will be while its code loads: the same frame and the note's
 * title in the title's place, so nothing jumps when the editor replaces it.
 */
function EditorLoading({ props }: { props: EditorProps }) {
  return (
    <div data-slot="editor-loading" aria-busy="true" className={cn("relative flex h-full min-h-0 flex-col px-2 sm:px-4", props.className)}>
      <div className="mt-1 flex min-h-0 flex-1 gap-3">
        <div className={cn("min-w-0 flex-1 overflow-y-auto py-4", props.surfaceClassName ?? "pb-16")}>
          {props.showTitleInput !== false && (
            <div className="mt-4 mb-6 flex items-center gap-2 px-3 sm:px-[1.375rem]">
              <p className={cn("text-2xl leading-tight font-semibold", props.titleClassName)}>{props.note?.title || "Untitled"}</p>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}

/** The note editor (see `Editor`); the empty state shows at once, without the editor's code. */
export const LazyEditor = forwardRef<EditorHandle, EditorProps>(function LazyEditor(props, ref) {
  if (!props.note) return <>{props.emptyState ?? null}</>;
  return (
    <LazyPartBoundary name="the editor" fallback={<EditorLoading props={props} />} className={props.className}>
      <loaded.Component {...props} ref={ref} />
    </LazyPartBoundary>
  );
});
