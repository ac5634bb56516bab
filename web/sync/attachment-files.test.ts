// @vitest-environment node
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { insertNoteAttachment } from "@/store/attachments-repository";
import { resetStores } from "@/store/get-store";
import { DEVICE_ORGANIZATION_ID } from "@/store/time";
import { insertNote } from "@/store/notes-repository";
import { makeAttachment, makeNote } from "@/store/testing/fixtures";
import {
  attachmentFileExtension,
  attachmentTexts,
  deleteAllNoteAttachments,
  deleteNoteAttachment,
  downloadRemoteAttachment,
  importNoteAttachment,
  isAllowedAttachmentSource,
  noteAttachmentHandlers,
  openNoteAttachment,
  renameNoteAttachment,
  resolveNoteAttachment,
  sanitizeAttachmentFileName,
  type AttachmentFileDeps,
} from "./attachment-files";
import { startSyncTestService, syncDevice, type Device, type SyncTestService } from "./testing/devices";

let ctx: SyncTestService;
let orgId: string;
beforeAll(async () => {
  ctx = await startSyncTestService({ email: "attachments@example.org" });
  orgId = ctx.orgId;
});
afterAll(() => ctx.stop());
afterEach(() => ctx.closeDevices());

/** The device's files through the functions' deps; every request recorded. */
function fileDeps(device: Device, overrides: Partial<AttachmentFileDeps> = {}) {
  const requests: string[] = [];
  const opened: string[] = [];
  const deps: AttachmentFileDeps = {
    writeFile: async (path, bytes) => void device.files.set(path, bytes),
    removeFile: async (path) => {
      if (!device.files.delete(path)) throw new Error(`No such file: ${path}`);
    },
    absolutePath: async (path) => `/data/${path}`,
    openPath: async (path) => {
      if (!device.files.has(path.replace("/data/", ""))) throw new Error("No such file or directory");
      opened.push(path);
    },
    toAssetUrl: (path) => `asset://localhost${path}`,
    getAccessToken: async () => ctx.token,
    renewAccessToken: async () => ctx.token,
    fetch: (url, init) => {
      requests.push(url);
      return fetch(url, init);
    },
    resolveUrl: `${ctx.service.origin}/api/native/attachments/resolve`,
    allowLoopback: true,
    ...overrides,
  };
  return { deps, requests, opened };
}

async function device(name: string) {
  const made = await ctx.device(name);
  resetStores("native-local-sqlite");
  await insertNote(orgId, makeNote({ id: "n1" }));
  return made;
}

const file = (name: string, type: string | undefined, bytes: number[]) => ({
  name,
  type,
  size: bytes.length,
  bytes: async () => new Uint8Array(bytes),
});

describe("file names", () => {
  it.each([
    ["re: plan?.PDF", "re- plan-.PDF", "pdf"],
    ["...", "Attachment", "bin"],
    ["backup.tar.gz", "backup.tar.gz", "gz"],
    ["README", "README", "bin"],
    ["  spaced   out  name.txt  ", "spaced out name.txt", "txt"],
    ["../../etc/passwd", "-..-etc-passwd", "etcpasswd"],
    ['a<b>c|d"e*f\\g\u0001.x-y', "a-b-c-d-e-f-g-.x-y", "xy"],
    ["trailing.", "trailing", "bin"],
  ])("%j is kept as %j with the extension %s", (name, clean, extension) => {
    expect(sanitizeAttachmentFileName(name)).toBe(clean);
    expect(attachmentFileExtension(name)).toBe(extension);
  });

  it("cuts a long name to 1024 characters", () => {
    expect(sanitizeAttachmentFileName("x".repeat(2000))).toHaveLength(1024);
  });
});

describe("import, resolve, rename, delete", () => {
  it("writes the file under attachments/ first, then the record, and queues its create", async () => {
    const d = await device("import");
    const { deps } = fileDeps(d);
    const view = await importNoteAttachment({ noteId: "n1", organizationId: orgId, file: file("Scan 1.PNG", undefined, [1, 2, 3]) }, deps);
    const [row] = d.host.rows("SELECT id, file_name, mime_type, size_bytes, relative_path FROM note_attachments") as Record<
      string,
      string
    >[];
    expect(row).toMatchObject({
      file_name: "Scan 1.PNG",
      mime_type: "application/octet-stream",
      size_bytes: 3,
      relative_path: `attachments/${view.id}.png`,
    });
    expect([...d.files.get(row!.relative_path)!]).toEqual([1, 2, 3]);
    expect(view).toEqual({
      id: row!.id,
      name: "Scan 1.PNG",
      type: "application/octet-stream",
      size: 3,
      src: `asset://localhost/data/attachments/${view.id}.png`,
    });
    expect(d.host.rows("SELECT entity_type, operation_type FROM sync_operations WHERE entity_type = 'note_attachment'")).toEqual([
      { entity_type: "note_attachment", operation_type: "create" },
    ]);
    expect(await resolveNoteAttachment(view.id, orgId, deps)).toEqual(view);
    expect(await resolveNoteAttachment("missing", orgId, deps)).toBeNull();
  });

  it("a file written before a failed insert stays, and the import fails", async () => {
    const d = await device("failed-insert");
    const { deps } = fileDeps(d);
    await expect(
      importNoteAttachment({ noteId: "no-such-note", organizationId: orgId, file: file("a.txt", "text/plain", [1]) }, deps),
    ).rejects.toThrow();
    expect(d.files.size).toBe(1);
    expect(d.host.rows("SELECT id FROM note_attachments")).toEqual([]);
  });

  it("a rename to another extension changes only the record", async () => {
    const d = await device("rename");
    const { deps } = fileDeps(d);
    const view = await importNoteAttachment({ noteId: "n1", organizationId: orgId, file: file("a.pdf", "application/pdf", [1]) }, deps);
    const renamed = await renameNoteAttachment(view.id, " report:final.docx ", orgId, deps);
    expect(renamed).toMatchObject({ name: "report-final.docx", src: view.src });
    expect(d.host.rows("SELECT relative_path FROM note_attachments")).toEqual([{ relative_path: `attachments/${view.id}.pdf` }]);
  });

  it("deleting an attachment whose file is gone still marks it deleted and queues the delete", async () => {
    const d = await device("delete");
    const { deps } = fileDeps(d);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const kept = await importNoteAttachment({ noteId: "n1", organizationId: orgId, file: file("keep.txt", "text/plain", [1]) }, deps);
    const gone = await importNoteAttachment({ noteId: "n1", organizationId: orgId, file: file("gone.txt", "text/plain", [2]) }, deps);
    d.files.delete(`attachments/${gone.id}.txt`);
    await deleteAllNoteAttachments("n1", orgId, deps);
    expect(warn).toHaveBeenCalledWith(attachmentTexts.removeFailed, expect.objectContaining({ attachmentId: gone.id }));
    warn.mockRestore();
    expect(d.files.size).toBe(0);
    const rows = d.host.rows("SELECT id, deleted_at FROM note_attachments ORDER BY id") as { id: string; deleted_at: string | null }[];
    expect(rows.map((row) => row.deleted_at)).toEqual([expect.any(String), expect.any(String)]);
    expect(rows.map((row) => row.id).sort()).toEqual([kept.id, gone.id].sort());
    // Created and deleted before any push: the queue holds nothing for them.
    expect(d.host.rows("SELECT id FROM sync_operations WHERE entity_type = 'note_attachment'")).toEqual([]);
  });
});

describe("hostile stored paths", () => {
  // Whatever path a record names, the device reads, writes, opens and removes only the
  // record's own file, named after its id: never another record's, never outside the folder.
  it.each(["attachments/../notes.db", "/etc/passwd", "attachments/.hidden", "attachments/sub/x", "notes.db", "attachments/victim.pdf"])(
    "%s: only the record's own file is opened, removed or given an address",
    async (relativePath) => {
      const d = await device("hostile");
      const victim = await importNoteAttachment(
        { noteId: "n1", organizationId: orgId, file: file("payroll.pdf", "application/pdf", [7]) },
        fileDeps(d).deps,
      );
      d.files.set(`attachments/victim.pdf`, new Uint8Array([9]));
      await insertNoteAttachment(orgId, makeAttachment({ id: "evil", note_id: "n1", file_name: "x.bin", relative_path: relativePath }));
      const { deps } = fileDeps(d);
      const touched: string[] = [];
      const checked: AttachmentFileDeps = {
        ...deps,
        openPath: (path) => (touched.push(path), deps.openPath(path)),
        removeFile: (path) => (touched.push(path), deps.removeFile(path)),
        writeFile: (path, bytes) => (touched.push(path), deps.writeFile(path, bytes)),
        absolutePath: (path) => (touched.push(path), deps.absolutePath(path)),
      };
      d.files.set("attachments/evil.bin", new Uint8Array([1]));
      expect((await resolveNoteAttachment("evil", orgId, checked))?.src).toBe("asset://localhost/data/attachments/evil.bin");
      await openNoteAttachment("evil", orgId, checked);
      vi.spyOn(console, "warn").mockImplementation(() => {});
      await deleteNoteAttachment("evil", orgId, checked);
      vi.mocked(console.warn).mockRestore();
      expect([...new Set(touched)].sort()).toEqual(["/data/attachments/evil.bin", "attachments/evil.bin"]);
      expect([...d.files.keys()].sort()).toEqual([`attachments/${victim.id}.pdf`, "attachments/victim.pdf"]);
    },
  );
});

describe("open and download", () => {
  async function pushedAttachment() {
    const a = await device("owner");
    const { deps } = fileDeps(a);
    const view = await importNoteAttachment(
      { noteId: "n1", organizationId: orgId, file: file("photo.jpg", "image/jpeg", [9, 8, 7]) },
      deps,
    );
    await syncDevice(a);
    const b = await ctx.device("other");
    await syncDevice(b);
    resetStores("native-local-sqlite");
    return { b, id: view.id, path: `attachments/${view.id}.jpg` };
  }

  it("opens a file present on this device without asking the service", async () => {
    const { b, id } = await pushedAttachment();
    const { deps, requests, opened } = fileDeps(b);
    await openNoteAttachment(id, orgId, deps);
    expect(opened).toHaveLength(1);
    expect(requests).toEqual([]);
  });

  it("downloads a missing file from the service, then opens it", async () => {
    const { b, id, path } = await pushedAttachment();
    b.files.delete(path);
    const { deps, requests, opened } = fileDeps(b);
    await openNoteAttachment(id, orgId, deps);
    expect([...b.files.get(path)!]).toEqual([9, 8, 7]);
    expect(opened).toEqual([`/data/${path}`]);
    expect(requests[0]).toContain("/api/native/attachments/resolve?orgId=");
    expect(requests[0]).toContain("includeSrc=true");
    expect(requests).toHaveLength(2);
  });

  it("without an organisation a missing file fails with the opener's message and downloads nothing", async () => {
    const d = await ctx.device("no-organisation");
    resetStores("native-local-sqlite");
    await insertNote(DEVICE_ORGANIZATION_ID, makeNote({ id: "n1" }));
    await insertNoteAttachment(
      DEVICE_ORGANIZATION_ID,
      makeAttachment({ id: "local", note_id: "n1", relative_path: "attachments/local.pdf" }),
    );
    const id = "local";
    const { deps, requests } = fileDeps(d);
    await expect(openNoteAttachment(id, null, deps)).rejects.toThrow("No such file or directory");
    await expect(openNoteAttachment(id, null, { ...deps, openPath: () => Promise.reject("no") })).rejects.toThrow(
      attachmentTexts.unableToOpen,
    );
    expect(requests).toEqual([]);
  });

  const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });
  it.each([
    ["200 without src", [json(200, {})], attachmentTexts.notReady],
    ["an error with its description", [json(404, { error_description: "Attachment not found." })], "Attachment not found."],
    ["an error without one", [json(500, {})], attachmentTexts.unableToResolve],
    ["a plain http address off loopback", [json(200, { src: "http://files.example.org/x" })], attachmentTexts.unsafeSource],
    [
      "a failed byte request",
      [json(200, { src: "https://files.example.org/x" }), new Response("", { status: 403 })],
      attachmentTexts.downloadFailed,
    ],
  ])("a resolve answer of %s fails the download", async (_, replies, message) => {
    const d = await device("resolve");
    const attachment = makeAttachment({ id: "a1", note_id: "n1", relative_path: "attachments/a1.pdf" });
    const seen: string[] = [];
    const { deps } = fileDeps(d, {
      fetch: async (url) => {
        seen.push(url);
        return replies.shift()!;
      },
    });
    await expect(downloadRemoteAttachment({ attachment, organizationId: orgId }, deps)).rejects.toThrow(message);
    // Nothing goes to an address that was refused.
    expect(seen.filter((url) => url.startsWith("http://files."))).toEqual([]);
    expect(d.files.size).toBe(0);
  });

  it("a refused token is renewed once", async () => {
    const d = await device("renew");
    const tokens: string[] = [];
    const { deps } = fileDeps(d, {
      renewAccessToken: async () => "renewed",
      fetch: async (_url, init) => {
        tokens.push(new Headers(init?.headers).get("authorization") ?? "");
        return tokens.length === 1 ? json(401, {}) : json(200, {});
      },
    });
    await expect(downloadRemoteAttachment({ attachment: makeAttachment(), organizationId: orgId }, deps)).rejects.toThrow(
      attachmentTexts.notReady,
    );
    expect(tokens).toEqual([`Bearer ${ctx.token}`, "Bearer renewed"]);
  });

  it.each([
    ["https://files.example.org/a", false, true],
    ["http://127.0.0.1:4000/a", true, true],
    ["http://127.0.0.1:4000/a", false, false],
    ["http://files.example.org/a", true, false],
    ["https://user:secret@files.example.org/a", false, false],
    ["file:///etc/passwd", true, false],
    ["not a url", true, false],
  ])("download address %s (loopback allowed: %s) is taken: %s", (src, allowLoopback, expected) => {
    expect(isAllowedAttachmentSource(src, allowLoopback)).toBe(expected);
  });

  it("the editor's handlers report a failed open through onError", async () => {
    const d = await device("handlers");
    const errors: string[] = [];
    const { deps } = fileDeps(d, { openPath: () => Promise.reject(new Error("No application for this file")) });
    const handlers = noteAttachmentHandlers({ noteId: "n1", organizationId: orgId, onError: (message) => errors.push(message) }, deps);
    // The test document's File has no arrayBuffer(); the web view's has.
    const picked = Object.assign(new File([new Uint8Array([1])], "a.txt", { type: "text/plain" }), {
      arrayBuffer: async () => new Uint8Array([1]).buffer,
    });
    const added = await handlers.addFile!(picked);
    expect(added).toMatchObject({ name: "a.txt", type: "text/plain", size: 1 });
    handlers.openFileAttachment!(added!.id);
    await vi.waitFor(() => expect(errors).toHaveLength(1));
  });
});
