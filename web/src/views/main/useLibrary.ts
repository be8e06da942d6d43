// The main view's window on the library flow: one library for the page, started once (after
// `settled`, the start's recovery scan), its state rendered as it changes.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { createLibrary, type Library } from '../../flows/library/library';
import { openPictureStore } from '../../flows/library/pictures';
import type { LibraryState } from '../../flows/library/machine';
import { useServices } from '../context';

export function useLibrary(settled: Promise<unknown>): { library: Library; state: LibraryState } {
  const { client, bus, report } = useServices();
  const library = useMemo(() => createLibrary({ client, bus, report, store: window.localStorage, pictures: openPictureStore() }), [client, bus]);
  const [state, setState] = useState<LibraryState>(library.getState());
  useEffect(() => {
    const off = library.subscribe(setState);
    void library.start(settled);
    return () => {
      off();
      library.stop();
    };
  }, [library]);
  return { library, state };
}
