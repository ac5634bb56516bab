import "./testing/dom";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { LazyDialog, LazyPartBoundary, lazyPart } from "./lazy-part";

function Part({ word }: { word: string }) {
  return <p>part says {word}</p>;
}

/** A loader whose answers the test gives one at a time. */
function controlledLoader() {
  const calls: Array<{ resolve(): void; reject(error: Error): void }> = [];
  const load = vi.fn(
    () => new Promise<{ default: typeof Part }>((resolve, reject) => calls.push({ resolve: () => resolve({ default: Part }), reject })),
  );
  return { load, calls };
}

describe("lazyPart", () => {
  it("shows the fallback while the code loads, then the part with its props", async () => {
    const { load, calls } = controlledLoader();
    const part = lazyPart(load);
    render(
      <LazyPartBoundary name="the part" fallback={<p>waiting</p>}>
        <part.Component word="hello" />
      </LazyPartBoundary>,
    );
    expect(screen.getByText("waiting")).toBeInTheDocument();
    await act(async () => calls[0].resolve());
    expect(await screen.findByText("part says hello")).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("shows a failed load with Try again, which loads the code afresh", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { load, calls } = controlledLoader();
    const part = lazyPart(load);
    render(
      <LazyPartBoundary name="the part" fallback={<p>waiting</p>}>
        <part.Component word="again" />
      </LazyPartBoundary>,
    );
    await act(async () => calls[0].reject(new Error("chunk missing")));
    expect(await screen.findByRole("alert")).toHaveTextContent("Pennova couldn't load the part.");
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByText("waiting")).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(2);
    await act(async () => calls[1].resolve());
    expect(await screen.findByText("part says again")).toBeInTheDocument();
  });

  it("preload starts the load once; the render then uses it", async () => {
    const { load, calls } = controlledLoader();
    const part = lazyPart(load);
    part.preload();
    part.preload();
    expect(load).toHaveBeenCalledTimes(1);
    await act(async () => calls[0].resolve());
    render(
      <LazyPartBoundary name="the part" fallback={<p>waiting</p>}>
        <part.Component word="early" />
      </LazyPartBoundary>,
    );
    expect(await screen.findByText("part says early")).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(1);
  });
});

describe("LazyDialog", () => {
  it("loads nothing until first opened, and stays mounted after closing", async () => {
    const { load, calls } = controlledLoader();
    const part = lazyPart(load);
    const view = (open: boolean) => (
      <LazyDialog open={open} name="the dialog">
        <part.Component word={open ? "open" : "closed"} />
      </LazyDialog>
    );
    const { rerender } = render(view(false));
    expect(load).not.toHaveBeenCalled();
    rerender(view(true));
    expect(load).toHaveBeenCalledTimes(1);
    await act(async () => calls[0].resolve());
    expect(await screen.findByText("part says open")).toBeInTheDocument();
    rerender(view(false));
    expect(screen.getByText("part says closed")).toBeInTheDocument();
  });
});
