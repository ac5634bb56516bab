import { useEffect, useState } from "react";

// The signed-in session as the router and the workspace see it. Reading and
// restoring the stored session arrives with sign-in; until then this hook
// ends its first read with no session.

export interface Membership {
  organization: { id: string; name: string; slug: string; status: string };
  role: string;
}

export interface AuthUser {
  id: string;
  email: string;
  firstName: string | null;
  lastName: string | null;
  name: string | null;
  image: string | null;
}

export interface AuthSession {
  accessTokenExpiresAt: string | null;
  scope: string | null;
  activeOrganizationId: string | null;
  memberships: Membership[];
  user: AuthUser;
}

export interface NativeAuthSessionState {
  session: AuthSession | null;
  isHydrating: boolean;
  isSignedIn: boolean;
  refreshSession: () => Promise<void>;
  signOut: () => Promise<void>;
}

const noop = async () => {};

export function useNativeAuthSession(): NativeAuthSessionState {
  const [isHydrating, setHydrating] = useState(true);
  useEffect(() => {
    const timer = setTimeout(() => setHydrating(false), 0);
    return () => clearTimeout(timer);
  }, []);
  return { session: null, isHydrating, isSignedIn: false, refreshSession: noop, signOut: noop };
}
