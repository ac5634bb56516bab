// The actions of a link, a link card or a video embed: open, copy, edit, "Display as"
// and remove. The caller owns the menu (its trigger or point and its open state); this
// is the menu's content.
import {
  AppWindow,
  Copy,
  ExternalLink,
  LayoutTemplate,
  Link2,
  Pencil,
  RefreshCw,
  Trash2,
  Type,
  Video,
  SquareArrowOutUpRight,
} from "lucide-react";
import type { MouseEvent } from "react";
import {
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuSub,
  DropdownMenuSubContent,
  DropdownMenuSubTrigger,
} from "@/ui/dropdown-menu";
import { cn } from "@/ui/utils";

export interface LinkActionsMenuProps {
  align?: "start" | "center" | "end";
  side?: "top" | "bottom" | "left" | "right";
  offset?: number;
  className?: string;
  onOpen: () => void;
  onOpenInNewTab?: () => void;
  onOpenInNewWindow?: () => void;
  onCopy: () => void;
  onEdit: () => void;
  onEditMouseDown?: (event: MouseEvent) => void;
  onDisplayAsUrl: () => void;
  onDisplayAsTitle: () => void;
  onDisplayAsCard?: () => void;
  onDisplayAsVideo?: () => void;
  onRefreshMetadata?: () => void;
  onRemove: () => void;
  editLabel?: string;
  openLabel?: string;
  copyLabel?: string;
  removeLabel?: string;
}

export function LinkActionsMenu({
  align = "start",
  side = "bottom",
  offset = 4,
  className,
  editLabel = "Edit",
  openLabel = "Open in new tab",
  copyLabel = "Copy URL",
  removeLabel = "Remove link",
  ...handlers
}: LinkActionsMenuProps) {
  return (
    <DropdownMenuContent align={align} side={side} sideOffset={offset} data-link-actions-menu="" className={cn("w-52", className)}>
      <DropdownMenuItem onClick={handlers.onOpen}>
        <ExternalLink />
        {openLabel}
      </DropdownMenuItem>
      {handlers.onOpenInNewTab && (
        <DropdownMenuItem onClick={handlers.onOpenInNewTab}>
          <SquareArrowOutUpRight />
          Open note in new tab
        </DropdownMenuItem>
      )}
      {handlers.onOpenInNewWindow && (
        <DropdownMenuItem onClick={handlers.onOpenInNewWindow}>
          <AppWindow />
          Open note in new window
        </DropdownMenuItem>
      )}
      <DropdownMenuItem onClick={handlers.onCopy}>
        <Copy />
        {copyLabel}
      </DropdownMenuItem>
      <DropdownMenuSeparator />
      <DropdownMenuItem onClick={handlers.onEdit} onMouseDown={handlers.onEditMouseDown} onPointerDown={handlers.onEditMouseDown}>
        <Pencil />
        {editLabel}
      </DropdownMenuItem>
      <DropdownMenuSub>
        <DropdownMenuSubTrigger>
          <LayoutTemplate />
          Display as
        </DropdownMenuSubTrigger>
        <DropdownMenuSubContent data-link-actions-menu="">
          <DropdownMenuItem onClick={handlers.onDisplayAsUrl}>
            <Link2 />
            URL
          </DropdownMenuItem>
          <DropdownMenuItem onClick={handlers.onDisplayAsTitle}>
            <Type />
            Title
          </DropdownMenuItem>
          {handlers.onDisplayAsCard && (
            <DropdownMenuItem onClick={handlers.onDisplayAsCard}>
              <LayoutTemplate />
              Card
            </DropdownMenuItem>
          )}
          {handlers.onDisplayAsVideo && (
            <DropdownMenuItem onClick={handlers.onDisplayAsVideo}>
              <Video />
              Video embed
            </DropdownMenuItem>
          )}
        </DropdownMenuSubContent>
      </DropdownMenuSub>
      {handlers.onRefreshMetadata && (
        <DropdownMenuItem onClick={handlers.onRefreshMetadata}>
          <RefreshCw />
          Refresh metadata
        </DropdownMenuItem>
      )}
      <DropdownMenuSeparator />
      <DropdownMenuItem variant="destructive" onClick={handlers.onRemove}>
        <Trash2 />
        {removeLabel}
      </DropdownMenuItem>
    </DropdownMenuContent>
  );
}
