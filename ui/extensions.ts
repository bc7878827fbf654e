// Registers the views, notices and flows that plug into the frame (see views/slots.ts).
export {};
