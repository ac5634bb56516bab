// The address-and-title editor of a link, card or video embed: one input row with the
// address (or, for note links, a note search with its suggestion list), the title and
// a save button; its "More" menu switches between web and note links and removes.
import { Check, Ellipsis } from "lucide-react";
import { type CSSProperties, type KeyboardEvent, type MouseEvent, useEffect, useRef, useState } from "react";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuRadioGroup,
  DropdownMenuRadioItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/ui/dropdown-menu";
import { InputGroup, InputGroupAddon, InputGroupButton, InputGroupInput } from "@/ui/input-group";
import { cn } from "@/ui/utils";
import type { NoteSuggestion } from "./link-helpers";

export type LinkType = "link" | "note";

export interface LinkEditPopoverProps {
  text: string;
  url: string;
  noteQuery?: string;
  mobileInputZoom?: boolean;
  defaultType?: LinkType;
  onTextChange: (text: string) => void;
  onUrlChange: (url: string) => void;
  onNoteQueryChange?: (query: string) => void;
  onSave: () => void;
  onCancel: () => void;
  onRemove?: () => void;
  className?: string;
  style?: CSSProperties;
  removeLabel?: string;
  noteLinkSuggestions?: NoteSuggestion[];
  onSelectNoteLink?: (note: NoteSuggestion) => void;
  onMouseDown?: (event: MouseEvent) => void;
}

const nextFrame = (callback: () => void) => {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(callback);
  else setTimeout(callback, 0);
};

export function LinkEditPopover({
  text,
  url,
  noteQuery = "",
  mobileInputZoom = false,
  defaultType = "link",
  onTextChange,
  onUrlChange,
  onNoteQueryChange,
  onSave,
  onCancel,
  onRemove,
  className,
  style,
  removeLabel = "Remove link",
  noteLinkSuggestions = [],
  onSelectNoteLink,
  onMouseDown,
}: LinkEditPopoverProps) {
  const [type, setType] = useState<LinkType>(defaultType);
  const [listOpen, setListOpen] = useState(defaultType === "note");
  const titleRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    setType(defaultType);
  }, [defaultType]);
  useEffect(() => {
    if (type === "note") setListOpen(true);
  }, [type]);

  const fieldText = mobileInputZoom ? "max-sm:text-base" : "";
  const consume = (event: KeyboardEvent) => {
    event.preventDefault();
    event.stopPropagation();
  };
  const onFieldKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      consume(event);
      onSave();
    } else if (event.key === "Escape") {
      consume(event);
      onCancel();
    }
  };
  const choose = (note: NoteSuggestion) => {
    onSelectNoteLink?.(note);
    setListOpen(false);
    nextFrame(() => titleRef.current?.focus());
  };
  const onSearchKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      consume(event);
      const first = noteLinkSuggestions[0];
      if (first) choose(first);
    } else if (event.key === "Escape") {
      consume(event);
      onCancel();
    }
  };

  return (
    <div
      data-link-edit-popover=""
      className={cn("relative z-50 w-[340px] max-w-[calc(100vw-1rem)]", className)}
      style={style}
      onMouseDown={onMouseDown}
    >
      <InputGroup className="h-9 rounded-lg bg-popover shadow-md dark:bg-popover">
        <InputGroupAddon align="inline-start">
          <DropdownMenu>
            <DropdownMenuTrigger render={<InputGroupButton size="icon-xs" variant="ghost" tabIndex={-1} aria-label="More" title="More" />}>
              <Ellipsis />
            </DropdownMenuTrigger>
            <DropdownMenuContent className="w-40" data-link-actions-menu="">
              <DropdownMenuRadioGroup value={type} onValueChange={(value) => setType(value as LinkType)}>
                <DropdownMenuRadioItem value="link">Link</DropdownMenuRadioItem>
                <DropdownMenuRadioItem value="note">Note</DropdownMenuRadioItem>
              </DropdownMenuRadioGroup>
              <DropdownMenuSeparator />
              <DropdownMenuItem variant="destructive" onClick={() => onRemove?.()}>
                {removeLabel}
              </DropdownMenuItem>
            </DropdownMenuContent>
          </DropdownMenu>
        </InputGroupAddon>
        {type === "link" ? (
          <InputGroupInput
            autoFocus
            aria-label="Link address"
            placeholder="https://example.com"
            value={url}
            className={cn("min-w-0", fieldText)}
            onChange={(event) => onUrlChange(event.target.value)}
            onKeyDown={onFieldKeyDown}
          />
        ) : (
          <InputGroupInput
            autoFocus
            aria-label="Search notes"
            placeholder="Search notes…"
            value={noteQuery}
            className={cn("min-w-0", fieldText)}
            onFocus={() => setListOpen(true)}
            onChange={(event) => onNoteQueryChange?.(event.target.value)}
            onKeyDown={onSearchKeyDown}
          />
        )}
        <span aria-hidden="true" className="mx-1 h-4 w-px shrink-0 rotate-12 bg-border" />
        <input
          ref={titleRef}
          aria-label="Title"
          placeholder="Title"
          value={text}
          className={cn(
            "w-24 shrink-0 border-0 bg-transparent text-xs text-foreground outline-none placeholder:text-muted-foreground",
            fieldText,
          )}
          onChange={(event) => onTextChange(event.target.value)}
          onKeyDown={onFieldKeyDown}
        />
        <InputGroupAddon align="inline-end">
          <InputGroupButton size="icon-xs" variant="ghost" aria-label="Save link" title="Save" onClick={onSave}>
            <Check />
          </InputGroupButton>
        </InputGroupAddon>
      </InputGroup>
      {type === "note" && listOpen && (
        <div
          role="listbox"
          aria-label="Notes"
          className="absolute top-full left-0 mt-1.5 max-h-64 w-full overflow-y-auto rounded-lg bg-popover p-1 text-sm text-popover-foreground shadow-md ring-1 ring-foreground/10"
        >
          {noteLinkSuggestions.length === 0 ? (
            <p className="px-2 py-1.5 text-xs text-muted-foreground">
              {noteQuery.trim() === "" ? "Type to search notes." : "No notes found."}
            </p>
          ) : (
            noteLinkSuggestions.map((note) => (
              <button
                key={note.id}
                type="button"
                role="option"
                aria-selected={false}
                className="flex w-full truncate rounded-md px-2 py-1.5 text-left hover:bg-accent hover:text-accent-foreground"
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => choose(note)}
              >
                {note.title || "Untitled note"}
              </button>
            ))
          )}
        </div>
      )}
    </div>
  );
}
