// Overlay windows are transparent: their pages paint no background of their own.
import { useEffect } from 'preact/hooks';
import './seeThrough.css';

export function useSeeThroughPage() {
  useEffect(() => {
    const root = document.documentElement;
    root.classList.add('see-through');
    return () => root.classList.remove('see-through');
  }, []);
}
