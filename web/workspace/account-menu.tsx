// The sidebar footer's account menu: who is signed in, the workspace switch,
// the hidden-notes switch, the export of all notes and the settings.
import { EyeIcon, EyeOffIcon, FolderDownIcon, SettingsIcon } from "lucide-react";
import type { ReactElement } from "react";
import type { AuthUser, Membership } from "@/auth/backend";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuRadioGroup,
  DropdownMenuRadioItem,
  DropdownMenuSeparator,
  DropdownMenuSub,
  DropdownMenuSubContent,
  DropdownMenuSubTrigger,
  DropdownMenuTrigger,
} from "@/ui/dropdown-menu";
import { appActionIds } from "./app-actions";
import { useAppActionRunner } from "./app-actions-host";
import { useNotesWorkspace } from "./notes-workspace-provider";

export const accountMenuTexts = {
  notSignedIn: "Not signed in",
  workspace: "Workspace",
  noWorkspaces: "No workspaces",
  accessRevoked: "Workspace access revoked. Switch workspaces.",
  showHiddenNotes: "Show hidden notes",
  exportAllNotes: "Export all notes",
  settings: "Settings",
  trigger: "Open settings",
} as const;

type NameFields = Pick<AuthUser, "name" | "firstName" | "lastName" | "email">;

/** The user's display name: the name, else first and last name, else the e-mail address. */
export function accountDisplayName(user: NameFields | null | undefined): string {
  if (!user) return accountMenuTexts.notSignedIn;
  const name = user.name?.trim();
  if (name) return name;
  const joined = [user.firstName?.trim(), user.lastName?.trim()].filter(Boolean).join(" ");
  if (joined) return joined;
  return user.email.trim() || accountMenuTexts.notSignedIn;
}

/** A workspace's label: the organisation's name, else its slug, else its id. */
export function membershipLabel(membership: Pick<Membership, "organization">): string {
  const { name, slug, id } = membership.organization;
  return name?.trim() || slug?.trim() || id;
}

export function AccountMenu({ trigger }: { trigger: ReactElement }) {
  const workspace = useNotesWorkspace();
  const actions = useAppActionRunner();
  const { user, memberships, organizationId, organizationAccessState, showHiddenNotes } = workspace;
  const email = user?.email.trim() ?? "";
  const displayName = accountDisplayName(user);
  const exportState = actions?.getActionState(appActionIds.app.exportAllNotes);
  return (
    <DropdownMenu>
      <DropdownMenuTrigger render={trigger} />
      <DropdownMenuContent side="top" align="start" className="min-w-56" data-slot="account-menu">
        <DropdownMenuItem disabled className="flex-col items-start gap-0 opacity-100 data-disabled:opacity-100">
          <span className="truncate text-sm font-medium">{displayName}</span>
          {email && email !== displayName && <span className="truncate text-xs text-muted-foreground">{email}</span>}
        </DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuSub>
          <DropdownMenuSubTrigger>{accountMenuTexts.workspace}</DropdownMenuSubTrigger>
          <DropdownMenuSubContent className="min-w-48">
            {memberships.length === 0 ? (
              <DropdownMenuItem disabled>{accountMenuTexts.noWorkspaces}</DropdownMenuItem>
            ) : (
              <DropdownMenuRadioGroup value={organizationId} onValueChange={(value) => void workspace.switchOrganization(String(value))}>
                {memberships.map((membership) => (
                  <DropdownMenuRadioItem key={membership.organization.id} value={membership.organization.id}>
                    {membershipLabel(membership)}
                  </DropdownMenuRadioItem>
                ))}
              </DropdownMenuRadioGroup>
            )}
            {organizationAccessState === "locked_membership_missing" && (
              <>
                <DropdownMenuSeparator />
                <DropdownMenuItem disabled>{accountMenuTexts.accessRevoked}</DropdownMenuItem>
              </>
            )}
          </DropdownMenuSubContent>
        </DropdownMenuSub>
        <DropdownMenuItem onClick={() => workspace.toggleShowHiddenNotes()}>
          {showHiddenNotes ? <EyeIcon /> : <EyeOffIcon />}
          {accountMenuTexts.showHiddenNotes}
        </DropdownMenuItem>
        <DropdownMenuItem disabled={!exportState?.enabled} onClick={() => void actions?.runAction(appActionIds.app.exportAllNotes)}>
          <FolderDownIcon />
          {accountMenuTexts.exportAllNotes}
        </DropdownMenuItem>
        <DropdownMenuItem disabled={!actions} onClick={() => void actions?.runAction(appActionIds.app.showSettings)}>
          <SettingsIcon />
          {accountMenuTexts.settings}
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
