// The whole-window page a main window shows while nobody is signed in: one
// button that starts the browser sign-in, one line of progress or failure, and
// a short closing animation before the window loads the home route afresh.
import { AnimatePresence, LazyMotion, m as motion, type Transition } from "motion/react";
import { useEffect, useRef, useState } from "react";
import { AppLogo } from "@/ui/app-logo";
import { Button } from "@/ui/button";
import { pageLocation } from "@/shell/window-lifecycle";
import { KeyRingUnavailableError, cancelBrowserSignIn, reopenBrowserSignIn, startBrowserSignIn } from "./oauth-callback";
import { STAY_SIGNED_IN_FOR_RUN_TEXT } from "./key-ring-status";
import { PKCE_ATTEMPT_LIFETIME_MS } from "./pkce";
import { useOAuthDeepLinkListener } from "./use-oauth-deep-link-listener";

export type SignInPhase =
  "intro" | "idle" | "waitingForCallback" | "validating" | "successMessage" | "successCentering" | "redirecting" | "error";

export const BROWSER_START_FAILED_TEXT = "We couldn't open the browser to complete sign-in. Please try again.";
export const ATTEMPT_EXPIRED_TEXT = "This sign-in attempt has expired. Start sign-in again.";

// Phase timers in milliseconds: [normal, reduced motion].
export const INTRO_MS = [1250, 120] as const;
export const SUCCESS_MESSAGE_MS = [1100, 220] as const;
// Leaves the screen even when the mark's animation never reports its end
// (a window drawn in the background may not animate).
export const REDIRECT_FALLBACK_MS = 2500;

const CENTRED_PHASES: ReadonlySet<SignInPhase> = new Set(["intro", "successCentering", "redirecting"]);

interface PhaseText {
  heading: string;
  line: string | null;
  button: string | null;
}

function phaseText(phase: SignInPhase, errorMessage: string | null): PhaseText | null {
  switch (phase) {
    case "idle":
      return { heading: "Sign in", line: null, button: "Sign in" };
    case "waitingForCallback":
      return { heading: "Sign in", line: "Waiting for your browser to return to Pennova.", button: null };
    case "validating":
      return { heading: "Sign in", line: "Finishing sign-in...", button: null };
    case "successMessage":
      return { heading: "Success", line: "You're signed in. Opening your workspace...", button: null };
    case "error":
      return { heading: "Sign in", line: errorMessage, button: "Try again" };
    default:
      return null;
  }
}

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

// The animation engine loads after the first paint; until it is there the screen shows its end state.
const loadMotionFeatures = () => import("./motion-features").then((module) => module.default);

const SPRING = { type: "spring", stiffness: 112, damping: 19 } as const;

function markTransition(phase: SignInPhase, reduced: boolean): Transition {
  if (reduced) return { duration: 0.16 };
  if (phase === "successCentering") return { delay: 0.18, duration: 0.88, ease: [0.22, 1, 0.36, 1] };
  if (phase === "intro") return { ...SPRING, delay: 0.55 };
  return SPRING;
}

function appearance(phase: SignInPhase, reduced: boolean) {
  if (reduced) {
    return { initial: { opacity: 0 }, animate: { opacity: 1 }, transition: { duration: 0.2 } };
  }
  const pulse = phase === "successMessage";
  return {
    initial: { opacity: 0, scale: 0.72, rotate: -8 },
    animate: { opacity: 1, scale: pulse ? [1, 1.08, 1] : 1, rotate: pulse ? [0, -6, 0] : 0 },
    transition: pulse
      ? {
          opacity: { duration: 0.28 },
          scale: { duration: 0.55, ease: "easeOut" },
          rotate: { duration: 0.52, ease: "easeOut" },
        }
      : {
          opacity: { duration: 0.28 },
          scale: { type: "spring", visualDuration: 0.6, bounce: 0.35 },
          rotate: { duration: 0.45, ease: "easeOut" },
        },
  } as const;
}

function textTransition(phase: SignInPhase, reduced: boolean): Transition {
  if (reduced) return { duration: 0.14 };
  return {
    duration: phase === "successMessage" ? 0.45 : 0.35,
    ease: "easeOut",
    delay: phase === "idle" ? 0.18 : 0,
  };
}

export function SignInScreen() {
  const [phase, setPhase] = useState<SignInPhase>("intro");
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [reduced] = useState(prefersReducedMotion);
  // A sign-in that no key ring could keep, waiting for the user to keep it for this run only.
  const [runOnlyOffer, setRunOnlyOffer] = useState<KeyRingUnavailableError | null>(null);

  // A press while the browser is still being opened is ignored: a second attempt
  // would replace the first one's secret and turn its callback into an error.
  const starting = useRef(false);
  // Callbacks handled so far; a start that ends after one leaves the screen to it.
  const callbacks = useRef(0);
  // Cancels so far; a start that ends after one leaves the screen where Cancel put it.
  const cancels = useRef(0);

  useOAuthDeepLinkListener({
    onStart: () => {
      callbacks.current += 1;
      setErrorMessage(null);
      setRunOnlyOffer(null);
      setPhase("validating");
    },
    onSuccess: () => setPhase("successMessage"),
    onError: (error) => {
      setErrorMessage(error.message);
      setRunOnlyOffer(error instanceof KeyRingUnavailableError ? error : null);
      setPhase("error");
    },
  });

  useEffect(() => {
    const after = (ms: number, next: () => void) => {
      const timer = setTimeout(next, ms);
      return () => clearTimeout(timer);
    };
    const pick = (pair: readonly [number, number]) => pair[reduced ? 1 : 0];
    switch (phase) {
      case "intro":
        return after(pick(INTRO_MS), () => setPhase("idle"));
      case "successMessage":
        return after(pick(SUCCESS_MESSAGE_MS), () => setPhase("successCentering"));
      case "successCentering":
        return after(REDIRECT_FALLBACK_MS, () => setPhase("redirecting"));
      case "waitingForCallback":
        // The attempt is refused after this long; say so instead of waiting on.
        return after(PKCE_ATTEMPT_LIFETIME_MS, () => {
          setErrorMessage(ATTEMPT_EXPIRED_TEXT);
          setPhase("error");
        });
      case "redirecting":
        pageLocation.replace(new URL("/", pageLocation.href()).toString());
        return undefined;
      default:
        return undefined;
    }
  }, [phase, reduced]);

  const startSignIn = async (open: () => Promise<void> = startBrowserSignIn) => {
    if (starting.current) return;
    starting.current = true;
    const callbacksBefore = callbacks.current;
    const cancelsBefore = cancels.current;
    setErrorMessage(null);
    setRunOnlyOffer(null);
    try {
      await open();
      // A callback may already have moved the screen on (or ended in an error it shows).
      if (callbacks.current === callbacksBefore && cancels.current === cancelsBefore) {
        setPhase((current) =>
          current === "idle" || current === "error" || current === "waitingForCallback" ? "waitingForCallback" : current,
        );
      }
    } catch (failure) {
      console.error("Failed to start OAuth sign-in", failure);
      if (cancels.current !== cancelsBefore) return;
      setErrorMessage(BROWSER_START_FAILED_TEXT);
      setPhase("error");
    } finally {
      if (cancels.current === cancelsBefore) starting.current = false;
    }
  };

  // Without a key ring, the finished sign-in is kept in the host's memory until the program ends.
  const continueForThisRun = async () => {
    const offer = runOnlyOffer;
    if (offer === null) return;
    setRunOnlyOffer(null);
    setErrorMessage(null);
    setPhase("validating");
    try {
      await offer.continueForThisRun();
      setPhase("successMessage");
    } catch (failure) {
      console.error("Failed to finish sign-in for this run", failure);
      setErrorMessage(failure instanceof Error ? failure.message : "Unable to complete OAuth callback.");
      setPhase("error");
    }
  };

  // Waiting on a browser that was closed or never came forward is no dead end.
  const cancelSignIn = () => {
    cancels.current += 1;
    // A start still opening the browser is left behind: the next press starts afresh.
    starting.current = false;
    cancelBrowserSignIn();
    setErrorMessage(null);
    setPhase("idle");
  };

  const centred = CENTRED_PHASES.has(phase);
  const text = phaseText(phase, errorMessage);
  const look = appearance(phase, reduced);

  return (
    <LazyMotion features={loadMotionFeatures}>
      <section data-slot="sign-in-screen" data-phase={phase} className="relative flex min-h-screen bg-background px-4 py-16 md:py-24">
        <div className="m-auto w-full max-w-xs text-center">
          <div className="relative h-80 md:h-85">
            <motion.div
              className="absolute inset-x-0 top-1/2 -translate-y-1/2"
              initial={false}
              animate={{ y: centred ? 0 : reduced ? -40 : -56 }}
              transition={markTransition(phase, reduced)}
              onAnimationComplete={() => setPhase((current) => (current === "successCentering" ? "redirecting" : current))}
            >
              <motion.div initial={look.initial} animate={look.animate} transition={look.transition}>
                <AppLogo className="mx-auto w-fit" />
              </motion.div>
            </motion.div>
            <AnimatePresence initial={false}>
              {text && (
                <motion.div
                  key={phase}
                  className="absolute inset-x-0 top-1/2"
                  initial={{ opacity: 0, y: reduced ? 0 : 12 }}
                  animate={{ opacity: 1, y: 0 }}
                  exit={{ opacity: 0, y: reduced ? 0 : -14 }}
                  transition={textTransition(phase, reduced)}
                >
                  <h1 className="font-serif text-4xl font-medium">{text.heading}</h1>
                  {text.line && (
                    <p role="status" className="mx-auto mt-4 max-w-xs text-sm text-muted-foreground">
                      {text.line}
                    </p>
                  )}
                  {text.button && (
                    <div className="mt-6 flex flex-wrap justify-center gap-2">
                      {phase === "error" && runOnlyOffer !== null && (
                        <Button size="lg" onClick={() => void continueForThisRun()}>
                          {STAY_SIGNED_IN_FOR_RUN_TEXT}
                        </Button>
                      )}
                      <Button
                        size="lg"
                        variant={phase === "error" && runOnlyOffer !== null ? "outline" : undefined}
                        onClick={() => void startSignIn()}
                      >
                        {text.button}
                      </Button>
                    </div>
                  )}
                  {phase === "waitingForCallback" && (
                    <div className="mt-6 flex flex-wrap justify-center gap-2">
                      <Button variant="outline" onClick={cancelSignIn}>
                        Cancel
                      </Button>
                      <Button onClick={() => void startSignIn(reopenBrowserSignIn)}>Open the browser again</Button>
                    </div>
                  )}
                </motion.div>
              )}
            </AnimatePresence>
          </div>
        </div>
      </section>
    </LazyMotion>
  );
}
