# Deployment values: where the web app, the release storage and the download page live.
# The defaults sit on the reserved .example domain so a developer build never reaches a real host.
set(RUVO_WEB_APP_HOST "app.ruvo.example" CACHE STRING "Host of the Ruvo web application (https)")
set(RUVO_RELEASE_STORAGE_HOST "releases.ruvo.example" CACHE STRING "Host of the release storage (https)")
set(RUVO_DOWNLOAD_PAGE_HOST "www.ruvo.example" CACHE STRING "Host of the download page (https)")
