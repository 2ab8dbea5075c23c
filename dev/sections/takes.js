// Development page section for the takes requests. (Filled in with its feature.)
