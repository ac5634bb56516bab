// The text of the delete confirmation, shared by the note menus and the archived notes page.

/** The delete confirmation's title and text for these targets (the title of a single note, or none). */
export function deleteConfirmation(targetIds: readonly string[], title: string | null): { title: string; description: string } {
  if (targetIds.length > 1) {
    return {
      title: "Delete notes?",
      description: `This will permanently delete ${targetIds.length} notes. This action cannot be undone.`,
    };
  }
  return {
    title: "Delete note?",
    description: `This will permanently delete "${title ?? "this note"}". This action cannot be undone.`,
  };
}
