// The window's view of a refused renewal, kept up with every window's news.
import { useEffect, useState } from "react";
import { isSignInLost, listenForSignInElsewhere, onSignInLostChanged } from "./sign-in-lost";

export function useSignInLost(): boolean {
  const [lost, setLost] = useState(isSignInLost);
  useEffect(() => {
    setLost(isSignInLost());
    const stopChanges = onSignInLostChanged(setLost);
    let active = true;
    let stopElsewhere: (() => void) | null = null;
    listenForSignInElsewhere()
      .then((stop) => (active ? (stopElsewhere = stop) : stop()))
      .catch((failure: unknown) => console.warn("Failed to listen for sign-in news from other windows", failure));
    return () => {
      active = false;
      stopChanges();
      stopElsewhere?.();
    };
  }, []);
  return lost;
}
