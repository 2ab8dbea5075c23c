// Development page section for the update requests. (Filled in with its feature.)
