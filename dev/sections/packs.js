// Development page section for the packs requests. (Filled in with its feature.)
