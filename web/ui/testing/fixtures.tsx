// Small pieces of interface that the kit's unit tests and the kit page both show.
import { useState } from "react";
import { Combobox, ComboboxContent, ComboboxEmpty, ComboboxInput, ComboboxItem, ComboboxList } from "../combobox";
import { DropdownMenuCheckboxItem, DropdownMenuRadioGroup, DropdownMenuRadioItem } from "../dropdown-menu";

export const sampleFolders = ["Inbox", "Ideas", "Journal", "Recipes", "Research"];

/** A folder picker over `sampleFolders`. */
export function FolderCombobox(props: { defaultOpen?: boolean; onValueChange?: (value: string | null) => void }) {
  return (
    <Combobox items={sampleFolders} {...props}>
      <ComboboxInput aria-label="Folder" placeholder="Find a folder" />
      <ComboboxContent>
        <ComboboxEmpty>No folders found.</ComboboxEmpty>
        <ComboboxList>
          {(item: string) => (
            <ComboboxItem key={item} value={item}>
              {item}
            </ComboboxItem>
          )}
        </ComboboxList>
      </ComboboxContent>
    </Combobox>
  );
}

/** A menu's "Pinned" check and its sort choice ("By title" / "By date"). */
export function MenuChoices({ pinned = false, sort = "title" }: { pinned?: boolean; sort?: "title" | "date" }) {
  const [isPinned, setPinned] = useState(pinned);
  const [order, setOrder] = useState<string>(sort);
  return (
    <>
      <DropdownMenuCheckboxItem checked={isPinned} onCheckedChange={setPinned}>
        Pinned
      </DropdownMenuCheckboxItem>
      <DropdownMenuRadioGroup value={order} onValueChange={setOrder}>
        <DropdownMenuRadioItem value="title">By title</DropdownMenuRadioItem>
        <DropdownMenuRadioItem value="date">By date</DropdownMenuRadioItem>
      </DropdownMenuRadioGroup>
    </>
  );
}
