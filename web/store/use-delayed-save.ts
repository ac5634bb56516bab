// Saves `changes` once they have stayed the same for `delayMs`; each new value
// restarts the wait. Changes still waiting when the component goes away (a
// settings page closing) are saved at once rather than dropped.
import { useEffect, useRef } from "react";

export function useDelayedSave<C>(changes: C | null, save: (changes: C) => void, delayMs: number): void {
  const saveRef = useRef(save);
  saveRef.current = save;
  const pending = useRef<{ timer: ReturnType<typeof setTimeout>; changes: C } | null>(null);

  useEffect(() => {
    if (pending.current) clearTimeout(pending.current.timer);
    pending.current = null;
    if (changes === null) return;
    const timer = setTimeout(() => {
      pending.current = null;
      saveRef.current(changes);
    }, delayMs);
    pending.current = { timer, changes };
  }, [changes, delayMs]);

  useEffect(
    () => () => {
      const waiting = pending.current;
      if (!waiting) return;
      clearTimeout(waiting.timer);
      pending.current = null;
      saveRef.current(waiting.changes);
    },
    [],
  );
}
