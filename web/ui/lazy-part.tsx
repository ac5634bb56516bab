// Parts of the interface whose code loads when they are first shown. While the
// code loads the part shows its fallback; a failed load shows what failed and a
// button that loads it again, never an empty window.
import { Component, lazy, Suspense, useState, type ComponentType, type ReactNode } from "react";
import { Button } from "./button";
import { toast } from "./toast";
import { cn } from "./utils";

type Loader<P> = () => Promise<{ default: ComponentType<P> }>;

export interface LazyPart<P> {
  /** The part's component; render it inside a `LazyPartBoundary`. */
  Component: ComponentType<P>;
  /** Starts loading the code ahead of need; a failure is left to the next render. */
  preload(): void;
  /** Loads the code (once), for a part whose own code needs this one there first. */
  load(): Promise<unknown>;
}

// The resets of parts whose load failed; "Try again" runs them, so the next render loads afresh.
const failedParts = new Set<() => void>();

/**
 * A component whose code `load` fetches on first render (or on `preload`). A failed
 * load shows in the nearest `LazyPartBoundary`, whose "Try again" loads it afresh.
 */
export function lazyPart<P extends object>(load: Loader<P>): LazyPart<P> {
  let pending: Promise<{ default: ComponentType<P> }> | null = null;
  const reset = () => {
    current = lazy(start);
  };
  const start = () => {
    pending ??= load().catch((error: unknown) => {
      pending = null;
      failedParts.add(reset);
      throw error;
    });
    return pending;
  };
  let current = lazy(start);
  function LazyPartComponent(props: P) {
    const Loaded = current;
    return <Loaded {...props} />;
  }
  return {
    Component: LazyPartComponent,
    preload: () => void start().catch(() => undefined),
    load: start,
  };
}

function retryFailedParts() {
  for (const reset of failedParts) reset();
  failedParts.clear();
}

export function failureText(name: string): string {
  return `Pennova couldn't load ${name}.`;
}

interface BoundaryProps {
  /** What is loading, in the failure's text: "Pennova couldn't load the editor." */
  name: string;
  fallback: ReactNode;
  className?: string;
  /**
   * Where a failure shows: in the part's place (the default), or as a notice with
   * "Try again" for a part that has no place of its own in the window (a dialog).
   */
  failure?: "inline" | "notice";
  children: ReactNode;
}

/** Shows `fallback` while a lazy part loads, and a failure with "Try again" when it does not. */
export class LazyPartBoundary extends Component<BoundaryProps, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  retry() {
    retryFailedParts();
    this.setState({ failed: false });
  }

  componentDidCatch(error: unknown) {
    console.error(`Failed to load ${this.props.name}.`, error);
    if (this.props.failure === "notice") {
      toast.error(failureText(this.props.name), {
        action: { label: "Try again", onClick: () => this.retry() },
      });
    }
  }

  render() {
    if (this.state.failed && this.props.failure === "notice") return null;
    if (this.state.failed) {
      return (
        <div
          role="alert"
          data-slot="lazy-part-failed"
          className={cn("flex flex-col items-center justify-center gap-3 p-6 text-center text-sm", this.props.className)}
        >
          <p>{failureText(this.props.name)}</p>
          <Button variant="outline" onClick={() => this.retry()}>
            Try again
          </Button>
        </div>
      );
    }
    return <Suspense fallback={this.props.fallback}>{this.props.children}</Suspense>;
  }
}

/**
 * A dialog whose code loads when it first opens: nothing is rendered (or loaded)
 * before that, and it stays mounted afterwards so it can close with its animation.
 */
export function LazyDialog({ open, name, children }: { open: boolean; name: string; children: ReactNode }) {
  const [opened, setOpened] = useState(open);
  if (open && !opened) setOpened(true);
  if (!opened) return null;
  return (
    <LazyPartBoundary name={name} fallback={null} failure="notice">
      {children}
    </LazyPartBoundary>
  );
}
