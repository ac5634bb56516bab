// Native commands reject with a plain text; the interface shows error objects
// whose message is the user-facing text. A caller that expects an error object
// keeps a real error's message and otherwise uses its own fallback text.
export function errorMessage(reason: unknown, fallback: string): string {
  if (reason instanceof Error && reason.message.trim() !== "") return reason.message;
  return fallback;
}

export function toError(reason: unknown, fallback: string): Error {
  return reason instanceof Error && reason.message.trim() !== "" ? reason : new Error(fallback);
}

// The text of any failure, for details and logs: an error's message, a text
// unchanged, else "Unknown error".
export function failureText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === "string") return reason;
  return "Unknown error";
}

// The host's refusal as an error object carrying its text unchanged.
export function rejectionError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  return new Error(typeof reason === "string" ? reason : String(reason));
}

// For a host call whose failure changes nothing for the user (showing, hiding,
// dragging a window): the failure is logged with what was tried, never lost.
export function logFailure(what: string): (reason: unknown) => void {
  return (reason) => console.error(`${what} failed: ${failureText(reason)}`);
}
