import { act, render, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { KEY_RING_LOCKED_TEXT, setKeyRingUnreachable } from "@/auth/key-ring-status";
import { markSignInLost, resetSignInLost } from "@/auth/sign-in-lost";
import { signIn, useAuthWorld, type AuthWorld } from "@/auth/testing/auth-world";
import { SIGNED_OUT_OF_SYNC_TEXT } from "./sync-sign-in-notice";
import { WorkspaceNotices } from "./workspace-notices";

let world: AuthWorld;

beforeEach(async () => {
  world = await useAuthWorld();
  resetSignInLost();
  await signIn(world);
});
afterEach(() => {
  setKeyRingUnreachable(false);
  resetSignInLost();
  world.close();
});

const rows = () => [...document.querySelectorAll<HTMLElement>("[data-slot]")].filter((e) => e.dataset.slot?.endsWith("-notice"));

describe("WorkspaceNotices", () => {
  it("stacks the sync sign-in and the key ring's notice, each in its own row in the flow", async () => {
    render(<WorkspaceNotices />);
    expect(rows()).toEqual([]);
    act(() => setKeyRingUnreachable(true));
    await markSignInLost();
    await waitFor(() => expect(rows()).toHaveLength(2));

    expect(rows().map((row) => row.dataset.slot)).toEqual(["sync-sign-in-notice", "key-ring-notice"]);
    expect(rows()[0]!.textContent).toContain(SIGNED_OUT_OF_SYNC_TEXT);
    expect(rows()[1]!.textContent).toBe(KEY_RING_LOCKED_TEXT);
    // Rows of the window's flow: nothing lies over the sidebar, the note or a drop target.
    for (const element of rows().flatMap((row) => [row, ...row.querySelectorAll("*")])) {
      expect(element.className).not.toMatch(/\b(fixed|absolute|sticky)\b/);
    }
  });
});
