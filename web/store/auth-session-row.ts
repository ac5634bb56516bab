// The one signed-in session row (table auth_sessions, id "native_oauth"). It holds
// no tokens; the signed-in session turns it into its record and back.
import { z } from "zod";
import { getDatabase } from "./database";
import { idSchema } from "./records";
import { nowIso } from "./time";

export const AUTH_SESSION_ID = "native_oauth";

/** An address with exactly one "@" and text on both sides. */
export const emailSchema = z.string().regex(/^[^@]+@[^@]+$/, "Invalid email address");

const optionalText = z.string().nullable().default(null);

export const authSessionRowSchema = z.object({
  id: z.literal(AUTH_SESSION_ID),
  expires_at: z.string(),
  scope: optionalText,
  active_organization_id: idSchema.nullable().default(null),
  memberships_json: z.string(),
  user_id: idSchema,
  user_email: emailSchema,
  user_first_name: optionalText,
  user_last_name: optionalText,
  user_name: optionalText,
  user_image: optionalText,
  created_at: z.string(),
  updated_at: z.string(),
});
export type AuthSessionRow = z.infer<typeof authSessionRowSchema>;
export type AuthSessionRowInput = Omit<AuthSessionRow, "id" | "created_at" | "updated_at">;

const SESSION_COLUMNS = `id, expires_at, scope, active_organization_id, memberships_json, user_id, user_email,
  user_first_name, user_last_name, user_name, user_image, created_at, updated_at`;

export async function loadAuthSessionRow(): Promise<AuthSessionRow | null> {
  const db = await getDatabase();
  const [row] = await db.select(`SELECT ${SESSION_COLUMNS} FROM auth_sessions WHERE id = $1`, [AUTH_SESSION_ID]);
  if (!row) return null;
  return authSessionRowSchema.parse({
    ...row,
    active_organization_id: row.active_organization_id ?? null,
    memberships_json: typeof row.memberships_json === "string" ? row.memberships_json : "[]",
  });
}

const authSessionInputSchema = authSessionRowSchema.omit({ id: true, created_at: true, updated_at: true });

export async function saveAuthSessionRow(row: AuthSessionRowInput): Promise<AuthSessionRow> {
  const input = authSessionInputSchema.parse(row);
  const db = await getDatabase();
  const [existing] = await db.select<{ created_at: string }>(`SELECT created_at FROM auth_sessions WHERE id = $1`, [AUTH_SESSION_ID]);
  const now = nowIso();
  await db.execute(
    `INSERT INTO auth_sessions (${SESSION_COLUMNS})
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)
     ON CONFLICT (id) DO UPDATE SET
       expires_at = excluded.expires_at, scope = excluded.scope,
       active_organization_id = excluded.active_organization_id, memberships_json = excluded.memberships_json,
       user_id = excluded.user_id, user_email = excluded.user_email, user_first_name = excluded.user_first_name,
       user_last_name = excluded.user_last_name, user_name = excluded.user_name, user_image = excluded.user_image,
       updated_at = excluded.updated_at`,
    [
      AUTH_SESSION_ID,
      input.expires_at,
      input.scope ?? null,
      input.active_organization_id ?? null,
      input.memberships_json,
      input.user_id,
      input.user_email,
      input.user_first_name ?? null,
      input.user_last_name ?? null,
      input.user_name ?? null,
      input.user_image ?? null,
      existing?.created_at ?? now,
      now,
    ],
  );
  const saved = await loadAuthSessionRow();
  if (!saved) throw new Error("Auth session could not be loaded after save.");
  return saved;
}

export async function deleteAuthSessionRow(): Promise<void> {
  const db = await getDatabase();
  await db.execute(`DELETE FROM auth_sessions WHERE id = $1`, [AUTH_SESSION_ID]);
}
