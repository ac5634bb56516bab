// The find and replace bar at the editor's top-right corner.
import { ChevronDownIcon, ChevronUpIcon, RepeatIcon, XIcon } from "lucide-react";
import { type KeyboardEvent, useEffect, useRef } from "react";
import { Button } from "@/ui/button";
import { cn } from "@/ui/utils";

export interface FindReplaceBarProps {
  className?: string;
  searchValue: string;
  replaceValue: string;
  showReplace: boolean;
  caseSensitive: boolean;
  matchIndex: number;
  matchCount: number;
  onClose: () => void;
  onSearchValueChange: (value: string) => void;
  onReplaceValueChange: (value: string) => void;
  onToggleCaseSensitive: () => void;
  onPrev: () => void;
  onNext: () => void;
  onReplace: () => void;
  onReplaceAll: () => void;
  onToggleReplace: () => void;
}

export function FindReplaceBar(props: FindReplaceBarProps) {
  const barRef = useRef<HTMLDivElement>(null);
  const findRef = useRef<HTMLInputElement>(null);
  const closeRef = useRef(props.onClose);
  closeRef.current = props.onClose;
  const emptyQuery = props.searchValue.trim() === "";

  useEffect(() => {
    findRef.current?.focus();
    findRef.current?.select();
  }, []);

  // With nothing to search for, a press anywhere else closes the bar.
  useEffect(() => {
    if (!emptyQuery) return;
    const onPointerDown = (event: PointerEvent) => {
      if (event.target instanceof Node && barRef.current && !barRef.current.contains(event.target)) closeRef.current();
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    return () => document.removeEventListener("pointerdown", onPointerDown, true);
  }, [emptyQuery]);

  const onFindKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      if (event.shiftKey) props.onPrev();
      else props.onNext();
    } else if (event.key === "Escape") {
      event.preventDefault();
      props.onClose();
    }
  };
  const onReplaceKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      props.onReplace();
    } else if (event.key === "Escape") {
      event.preventDefault();
      props.onClose();
    }
  };

  const caseLabel = props.caseSensitive ? "Disable match case" : "Enable match case";
  const replaceLabel = props.showReplace ? "Hide replace row" : "Show replace row";
  return (
    <div
      ref={barRef}
      role="search"
      data-testid="pennova-find-replace-bar"
      className={cn("w-80 rounded-lg border bg-background text-foreground shadow-lg", props.className)}
    >
      <div className={cn("flex h-8 items-center gap-0.5 pr-1", props.showReplace && "border-b")}>
        <input
          ref={findRef}
          type="text"
          aria-label="Find"
          placeholder="Find..."
          value={props.searchValue}
          onChange={(event) => props.onSearchValueChange(event.target.value)}
          onKeyDown={onFindKey}
          className="h-full min-w-0 flex-1 bg-transparent px-2 text-sm outline-none"
        />
        {props.searchValue !== "" ? (
          <span role="status" className="shrink-0 px-1 text-xs text-muted-foreground tabular-nums">
            {props.matchCount === 0 ? "No results" : `${props.matchIndex} of ${props.matchCount}`}
          </span>
        ) : null}
        <Button size="icon-xs" variant="ghost" aria-label="Previous match" title="Previous match" onClick={props.onPrev}>
          <ChevronUpIcon />
        </Button>
        <Button size="icon-xs" variant="ghost" aria-label="Next match" title="Next match" onClick={props.onNext}>
          <ChevronDownIcon />
        </Button>
        <Button
          size="icon-xs"
          variant={props.caseSensitive ? "secondary" : "ghost"}
          aria-label={caseLabel}
          aria-pressed={props.caseSensitive}
          title={props.caseSensitive ? "Match case: on" : "Match case: off"}
          onClick={props.onToggleCaseSensitive}
        >
          <span className="text-[0.625rem] font-semibold">Aa</span>
        </Button>
        <Button size="icon-xs" variant="ghost" aria-label={replaceLabel} title={replaceLabel} onClick={props.onToggleReplace}>
          <RepeatIcon />
        </Button>
        <Button size="icon-xs" variant="ghost" aria-label="Close find and replace" title="Close" onClick={props.onClose}>
          <XIcon />
        </Button>
      </div>
      {props.showReplace && (
        <div className="flex flex-col gap-1 p-1">
          <textarea
            rows={1}
            aria-label="Replace"
            placeholder="Replace with..."
            value={props.replaceValue}
            onChange={(event) => props.onReplaceValueChange(event.target.value)}
            onKeyDown={onReplaceKey}
            className="min-h-7 resize-none border-0 bg-transparent px-1 py-1 text-sm outline-none"
          />
          <div className="flex justify-end gap-1">
            <Button size="sm" variant="outline" onClick={props.onReplaceAll}>
              Replace all
            </Button>
            <Button size="sm" disabled={props.searchValue === ""} onClick={props.onReplace}>
              Replace
            </Button>
          </div>
        </div>
      )}
    </div>
  );
}
