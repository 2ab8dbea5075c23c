// Development page section for the install requests. (Filled in with its feature.)
