export const healthRoutes = [
  {
    method: 'GET',
    path: '/health',
    handler: ({ state }) => ({ status: 200, body: { status: state.healthStatus } }),
  },
];
