// Stored windows of the workspace (table window_sessions); never synchronised.
import { getDatabase, type SqlValue } from "./database";
import type { WindowSession } from "./records";
import { readRows, readWindowSessionRow, toFlag } from "./rows";
import { resolveOrganizationId } from "./time";

// Columns written from a record; fields of another kind are stored as 0 or null.
function sessionColumns(session: WindowSession): Record<string, SqlValue> {
  const record = session as Partial<Record<string, unknown>>;
  const integerOrNull = (value: unknown): SqlValue => (typeof value === "number" ? value : null);
  return {
    kind: session.kind,
    tabs_json: JSON.stringify(session.tabs ?? []),
    active_note_id: session.active_note_id ?? null,
    folder_id: typeof record.folder_id === "string" ? record.folder_id : null,
    metadata_json: JSON.stringify(session.metadata ?? {}),
    x_position: integerOrNull(session.x_position),
    y_position: integerOrNull(session.y_position),
    width: integerOrNull(session.width),
    height: integerOrNull(session.height),
    always_on_top: toFlag(record.always_on_top),
    left_sidebar_collapsed: toFlag(record.left_sidebar_collapsed),
    left_sidebar_width: integerOrNull(record.left_sidebar_width),
    right_sidebar_collapsed: toFlag(record.right_sidebar_collapsed),
    right_sidebar_width: integerOrNull(record.right_sidebar_width),
  };
}

export async function getWindowSessionById(organizationId: string, sessionId: string): Promise<WindowSession | null> {
  const db = await getDatabase();
  const [row] = await db.select(`SELECT * FROM window_sessions WHERE id = $1 AND organization_id = $2`, [
    sessionId,
    resolveOrganizationId(organizationId),
  ]);
  return row ? readWindowSessionRow(row) : null;
}

export async function insertWindowSession(organizationId: string, session: WindowSession): Promise<WindowSession> {
  const organization = resolveOrganizationId(organizationId);
  const columns = sessionColumns(session);
  const names = ["id", "organization_id", ...Object.keys(columns), "created_at", "updated_at"];
  const values: SqlValue[] = [session.id, organization, ...Object.values(columns), session.created_at, session.updated_at];
  const db = await getDatabase();
  await db.execute(
    `INSERT INTO window_sessions (${names.join(", ")}) VALUES (${names.map((_, index) => `$${index + 1}`).join(", ")})`,
    values,
  );
  const stored = await getWindowSessionById(organization, session.id);
  if (!stored) throw new Error(`Window session ${session.id} could not be loaded after create.`);
  return stored;
}

export async function listWindowSessions(organizationId: string): Promise<WindowSession[]> {
  const db = await getDatabase();
  const rows = await db.select(`SELECT * FROM window_sessions WHERE organization_id = $1 ORDER BY updated_at DESC, created_at DESC`, [
    resolveOrganizationId(organizationId),
  ]);
  return readRows(rows, readWindowSessionRow, "window session");
}

/** Writes the session unless the stored one is newer; answers what is stored. */
export async function updateWindowSession(organizationId: string, session: WindowSession): Promise<WindowSession> {
  const organization = resolveOrganizationId(organizationId);
  const columns = sessionColumns(session);
  const names = [...Object.keys(columns), "updated_at"];
  const values: SqlValue[] = [...Object.values(columns), session.updated_at];
  const count = values.length;
  const db = await getDatabase();
  await db.execute(
    `UPDATE window_sessions SET ${names.map((name, index) => `${name} = $${index + 1}`).join(", ")}
      WHERE id = $${count + 1} AND organization_id = $${count + 2} AND updated_at <= $${count}`,
    [...values, session.id, organization],
  );
  const stored = await getWindowSessionById(organization, session.id);
  if (!stored) throw new Error(`Window session ${session.id} could not be loaded after update.`);
  return stored;
}

export async function removeWindowSession(organizationId: string, sessionId: string): Promise<void> {
  const db = await getDatabase();
  await db.execute(`DELETE FROM window_sessions WHERE id = $1 AND organization_id = $2`, [
    sessionId,
    resolveOrganizationId(organizationId),
  ]);
}
