// The view of a window whose content this version does not have yet.
export function NotAvailable({ what }: { what: string }) {
  return (
    <main class="not-available" aria-labelledby="na-title">
      <h1 id="na-title">Not available</h1>
      <p>{what} is not available in this version of Mivor.</p>
    </main>
  );
}
