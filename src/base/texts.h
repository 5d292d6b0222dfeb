#pragma once

#include <string_view>

// Every Dutch text the native side shows the user, in one place. The page
// has its own texts; these are the native ones: error descriptions, dialog
// and menu labels, and the words the exports write into a document.
namespace pagelark::texts {

// File errors (FileError).
inline constexpr std::string_view noSuchFile = "Het bestand bestaat niet.";
inline constexpr std::string_view corruptFile = "Het bestand is beschadigd of heeft een onbekende indeling.";
inline constexpr std::string_view writeUnknown = "Het bestand kan door een onbekende fout niet worden bewaard.";
inline constexpr std::string_view unsupported = "Deze functie wordt niet ondersteund.";
inline constexpr std::string_view unknownError = "Onbekende fout.";

// System errors (errno) as they reach the user: the common ones of files
// and disks in words of their own, any other with its number.
inline constexpr std::string_view diskFull =
    "Er is geen ruimte meer op de schijf. Maak ruimte vrij en probeer het opnieuw.";
inline constexpr std::string_view quotaFull =
    "Je schijfruimte is op: de limiet voor jouw bestanden is bereikt. Maak ruimte vrij en probeer het opnieuw.";
inline constexpr std::string_view readOnlyDisk = "De schijf kan alleen worden gelezen; er kan niets op worden bewaard.";
inline constexpr std::string_view noPermission = "Pagelark heeft geen toestemming voor dit bestand of deze map.";
// A system call found no file or folder under the name it was given.
inline constexpr std::string_view noSuchFileOrFolder = "Het bestand of de map bestaat niet (meer).";
inline constexpr std::string_view diskFailed = "De schijf gaf een fout bij het lezen of schrijven.";
inline constexpr std::string_view tooManyOpenFiles =
    "Er staan te veel bestanden tegelijk open. Probeer het over een ogenblik opnieuw.";
inline constexpr std::string_view fileTooLarge = "Het bestand is te groot.";
inline constexpr std::string_view nameTooLong = "De naam van het bestand of de map is te lang.";
inline constexpr std::string_view notAFolder = "Een deel van het pad is geen map.";
inline constexpr std::string_view isAFolder = "Dit is een map, geen bestand.";
inline constexpr std::string_view alreadyExists = "Er bestaat al een bestand of map met deze naam.";
inline constexpr std::string_view folderNotEmpty = "De map is niet leeg.";
inline constexpr std::string_view fileBusy = "Het bestand of de map is in gebruik.";
inline constexpr std::string_view linkRefused = "Het pad bevat een koppeling; Pagelark volgt die niet.";
inline constexpr std::string_view outOfMemory = "Er is niet genoeg geheugen vrij.";
inline constexpr std::string_view otherDevice = "Het bestand kan niet naar een andere schijf worden verplaatst.";
// Followed by the error's number.
inline constexpr std::string_view systemErrorNumbered = "Er ging iets mis in het systeem (foutnummer ";

// Store errors (StoreError) and unreadable data.
inline constexpr std::string_view unreadableDocument =
    "Het bewaarde document kan niet worden gelezen. Pagelark overschrijft het niet.";
inline constexpr std::string_view invalidImage = "Kies een geldige PNG- of JPEG-afbeelding.";
inline constexpr std::string_view missingImage =
    "Een afbeelding ontbreekt. Het bestaande exportbestand blijft bewaard.";
inline constexpr std::string_view invalidExport = "Dit document kan niet veilig worden geëxporteerd.";
inline constexpr std::string_view undecodableData =
    "De gegevens kunnen niet worden gelezen, omdat ze niet de juiste indeling hebben.";

// GIO's failures that have no system error of their own.
inline constexpr std::string_view noTrashHere = "Op deze schijf is geen prullenbak; het bestand blijft staan.";
inline constexpr std::string_view systemCallFailed = "Een bewerking op een bestand is mislukt. Probeer het opnieuw.";

// A file, folder or link that no application on this system opens.
inline constexpr std::string_view cannotOpenTitle = "Openen mislukt";
inline constexpr std::string_view cannotOpen = "Pagelark kan dit niet openen.";
inline constexpr std::string_view cannotOpenDetail =
    "Er is geen programma ingesteld dat dit opent, of het programma kon niet starten:";
inline constexpr std::string_view closeButton = "_Sluiten";

// A file that kept changing while it was read.
inline constexpr std::string_view fileChanged = "Het bestand veranderde terwijl Pagelark het las. Probeer het opnieuw.";

// A save of a document that was already archived or discarded by starting a
// new document.
inline constexpr std::string_view staleDocument =
    "Dit document is al gearchiveerd of vervangen door een nieuw document en wordt niet meer bewaard.";

// A second Pagelark on the same notes, from another login session (one
// session has one Pagelark), or a Pagelark started without a session bus.
inline constexpr std::string_view storeInUse =
    "Pagelark is al geopend met dezelfde notities, bijvoorbeeld in een andere sessie. "
    "Sluit die Pagelark eerst, zodat er niets verloren gaat.";

// The whisper.cpp tool chosen in the settings.
inline constexpr std::string_view chosenToolMissing =
    "Het gekozen programma voor spraakherkenning ontbreekt of kan niet worden gestart. "
    "Kies het opnieuw bij Instellingen.";
inline constexpr std::string_view notAProgram = "Dit bestand is geen programma dat Pagelark kan starten.";
inline constexpr std::string_view chooseToolTitle = "Programma voor spraakherkenning kiezen";
// No whisper.cpp tool was found: what is missing and how a user gets it.
inline constexpr std::string_view speechToolNotFound =
    "Voor spraaknotities is het programma whisper-cli van whisper.cpp nodig, en Pagelark vindt het niet op deze "
    "computer. Installeer whisper.cpp met het pakketbeheer van je distributie, of vraag de beheerder van deze "
    "computer het te installeren; Pagelark zoekt het in /usr/bin, /usr/local/bin en ~/.local/bin. Staat het "
    "programma ergens anders, kies het dan bij Instellingen onder Spraakherkenning.";

// The speech model: a download that fails, and a model file the user
// already has.
inline constexpr std::string_view downloadNoNetwork =
    "Het spraakmodel kan niet worden gedownload: er is geen verbinding met internet of de server is niet te "
    "vinden. Controleer de verbinding en probeer het opnieuw.";
inline constexpr std::string_view downloadConnectionLost =
    "De verbinding met de server van het spraakmodel lukte niet of viel weg. Probeer het later opnieuw.";
inline constexpr std::string_view downloadTooSlow =
    "Het downloaden van het spraakmodel duurde te lang of kwam niet meer op gang. Probeer het later opnieuw.";
inline constexpr std::string_view downloadNotSecure =
    "Er kon geen veilige verbinding met de server van het spraakmodel worden gemaakt. Controleer de datum en "
    "tijd van deze computer en probeer het opnieuw.";
inline constexpr std::string_view downloadNotTheModel =
    "De server stuurde niet het verwachte spraakmodel. Probeer het later opnieuw.";
inline constexpr std::string_view downloadFailed =
    "Het spraakmodel kon niet worden gedownload. Controleer de verbinding en probeer het opnieuw.";
inline constexpr std::string_view chooseModelTitle = "Spraakmodel kiezen";
inline constexpr std::string_view notTheModel =
    "Dit bestand is niet het spraakmodel dat Pagelark gebruikt (ggml-large-v3-turbo-q5_0.bin, ongeveer 570 MB): "
    "de grootte of de inhoud klopt niet. Kies het juiste bestand of download het model.";
inline constexpr std::string_view modelNotCopied =
    "Het spraakmodel kon niet in de gegevensmap van Pagelark worden gezet. Controleer of er genoeg vrije ruimte "
    "is en probeer het opnieuw.";
inline constexpr std::string_view chooseButton = "_Kiezen";
inline constexpr std::string_view cancelButton = "_Annuleren";
// The settings' note on a screenshot folder that is not watched.
inline constexpr std::string_view screenshotDirInDataFolder =
    "Deze map ligt in de gegevensmap van Pagelark en wordt daarom niet gevolgd: Pagelark zou zijn eigen kopieën "
    "steeds opnieuw importeren. Kies een andere map voor schermafbeeldingen.";
// A notice when the system will not let a screenshot folder be watched
// (inotify refused, often its limit reached); the folder follows.
inline constexpr std::string_view screenshotDirUnwatchable =
    "Pagelark kan deze map niet volgen; schermafbeeldingen die daar komen, worden niet overgenomen. "
    "Sluit programma's die je niet gebruikt en start Pagelark opnieuw. De map: ";
// The answer to adding a screenshot folder beyond the most that are watched.
inline constexpr std::string_view tooManyScreenshotDirs =
    "Pagelark volgt al 32 mappen met schermafbeeldingen. Laat eerst een map los voordat je een nieuwe kiest.";

// The archive and search commands.
inline constexpr std::string_view unknownArchiveEntry = "Dit document staat niet (meer) in het archief.";
inline constexpr std::string_view invalidSearch = "Deze zoekopdracht kan niet worden uitgevoerd.";

// A bridge request whose reply was dropped unanswered.
inline constexpr std::string_view abandonedRequest = "De opdracht is afgebroken voordat er een antwoord was.";

// Text recognition (OcrError).
inline constexpr std::string_view ocrUnreadableImage = "Deze afbeelding kan niet worden gelezen.";
inline constexpr std::string_view ocrImageTooLarge = "Deze afbeelding is te groot om de tekst erin te herkennen.";
inline constexpr std::string_view ocrEngineUnavailable =
    "Tekstherkenning is niet beschikbaar: Tesseract met de Nederlandse en Engelse taalbestanden ontbreekt.";
inline constexpr std::string_view ocrRecognitionFailed = "De tekst in deze afbeelding kon niet worden herkend.";
inline constexpr std::string_view ocrTimedOut = "Het herkennen van de tekst in deze afbeelding duurde te lang.";
inline constexpr std::string_view ocrCancelled = "Het herkennen van de tekst is afgebroken.";
inline constexpr std::string_view ocrInvalidSidecar = "De herkende tekst van deze afbeelding is beschadigd.";
inline constexpr std::string_view ocrUnknown = "Onbekende fout bij het herkennen van tekst.";

// The save dialogs of the exports.
inline constexpr std::string_view zipFilter = "Zip-archief";
inline constexpr std::string_view pdfFilter = "PDF-document";

// The reason the desktop app gives the session for holding up a logout.
inline constexpr std::string_view savingOnLogout = "Pagelark bewaart het document";

// The command line of the desktop app (`pagelark --help`). Each is a whole
// literal, so its data() ends in a NUL and can go to GLib as it is.
inline constexpr std::string_view toggleOption = "Het venster van Pagelark tonen of verbergen";
inline constexpr std::string_view showOption = "Het venster van Pagelark tonen";
inline constexpr std::string_view hideOption = "Het venster van Pagelark verbergen";
inline constexpr std::string_view hiddenOption = "Starten zonder het venster te tonen";

// The name of the global shortcut that the desktop's shortcut settings show.
inline constexpr std::string_view shortcutDescription = "Pagelark tonen of verbergen";

// The tray menu of the desktop app.
inline constexpr std::string_view showMenuItem = "Toon Pagelark";
inline constexpr std::string_view stopMenuItem = "Stop Pagelark";

// The browser link in the settings panel: what to do in each state. The
// panel names the state itself just before ("koppeling ontbreekt").
inline constexpr std::string_view linkConnected =
    "Bij een schermafbeelding uit deze browser bewaart Pagelark de pagina.";
inline constexpr std::string_view linkManifestMissing =
    "Klik op “Koppeling installeren” en start de browser daarna opnieuw.";
inline constexpr std::string_view linkExtensionMissingChromium =
    "Open de extensiepagina van de browser, zet de ontwikkelaarsmodus aan en laad de map “chromium” "
    "uit de extensiemap met “Uitgepakte extensie laden”.";
inline constexpr std::string_view linkExtensionMissingFirefox =
    "Open in Firefox het menu → Add-ons en thema’s, kies bij het tandwiel “Add-on installeren via bestand…” "
    "en kies pagelark-firefox.xpi uit de extensiemap.";
inline constexpr std::string_view linkNotRunning = "Start de browser om te zien of de koppeling werkt.";
inline constexpr std::string_view linkNoExtensionFolder = "De extensiemap is niet gevonden.";
// The host program the manifests name is missing or cannot be started, so
// no browser can reach Pagelark, whatever is installed.
inline constexpr std::string_view linkHostMissing =
    "Het hulpprogramma pagelark-browser-host ontbreekt of kan niet worden gestart. Installeer Pagelark opnieuw "
    "met het pakket van je distributie en klik daarna op \"Koppeling installeren\".";
// Why "Koppeling installeren" wrote nothing for a browser; the path of the
// host or of the manifest follows.
inline constexpr std::string_view linkHostNotRunnable =
    "De koppeling is niet geïnstalleerd, omdat het hulpprogramma ervan ontbreekt of niet kan worden gestart. "
    "Installeer Pagelark opnieuw met het pakket van je distributie. Het hulpprogramma hoort hier te staan: ";
inline constexpr std::string_view linkManifestNotWritten =
    "Het koppelingsbestand kan niet worden bewaard. Controleer of je in deze map mag schrijven: ";

// The desktop settings: the folder chooser, the login entry, the hot key.
inline constexpr std::string_view folderChooserTitle = "Map met schermafbeeldingen kiezen";
inline constexpr std::string_view autostartComment = "Volgt de map met schermafbeeldingen";
inline constexpr std::string_view gnomeShortcutFailed = "De sneltoets kon niet in GNOME worden ingesteld.";
inline constexpr std::string_view gnomeShortcutKeysTaken =
    "Alle sneltoetsen die Pagelark voorstelt zijn al in gebruik; kies er zelf een in de toetsenbordinstellingen "
    "voor de opdracht “pagelark --toggle”.";
inline constexpr std::string_view gnomeShortcutNote =
    "Onder Wayland kan Pagelark zelf geen sneltoets vastleggen; “Sneltoets instellen” voegt er een toe aan de "
    "eigen sneltoetsen van GNOME, voor de opdracht “pagelark --toggle”.";
inline constexpr std::string_view waylandHotKeyNote =
    "Onder Wayland kan Pagelark geen eigen sneltoets vastleggen: kies in de toetsenbordinstellingen van je "
    "bureaublad een sneltoets voor de opdracht “pagelark --toggle”.";

// A screenshot from inside the app, where the desktop's tool cannot be asked.
inline constexpr std::string_view screenshotUnavailable =
    "Schermafbeelding maken lukt hier niet: je bureaublad biedt geen schermafbeeldingsdienst aan "
    "(xdg-desktop-portal). Maak de schermafbeelding met je eigen programma; Pagelark neemt hem over uit de map "
    "die het volgt.";
inline constexpr std::string_view screenshotFailed =
    "De schermafbeelding kon niet worden gemaakt: het schermafbeeldingsprogramma van je bureaublad gaf geen "
    "bruikbaar antwoord.";

// A chapter without a first line in the PDF's outline: "Hoofdstuk 3".
inline constexpr std::string_view chapterOutlineLabel = "Hoofdstuk";

// Editing a picture: what stops an edit from being stored. Nothing changes
// in the document when one is shown.
inline constexpr std::string_view editedImageGone =
    "Deze afbeelding staat niet (meer) in het huidige document. Er is niets veranderd.";
inline constexpr std::string_view editedImageTooLarge =
    "De bewerkte afbeelding is te groot om te bewaren. Snijd haar kleiner bij; er is niets veranderd.";
inline constexpr std::string_view editedImageInvalid =
    "De bewerkte afbeelding kon niet worden bewaard. Er is niets veranderd.";

// The label before a chapter's source page in every export.
inline constexpr std::string_view sourceLabel = "Bron";

// The title of a version of the current document that another computer
// wrote (brought by a file-sync engine), kept in the archive beside ours.
inline constexpr std::string_view otherVersionTitle = "Versie van een andere computer";
// Told when such a version was put into the archive.
inline constexpr std::string_view otherVersionArchived =
    "Op een andere computer is dit document ook gewijzigd. Jouw versie blijft open; de andere staat nu in het "
    "archief als “Versie van een andere computer”.";
// Told when the current document was replaced by a newer version from
// another computer, while nothing here was unsaved.
inline constexpr std::string_view otherVersionTaken =
    "Dit document is op een andere computer gewijzigd; de nieuwe versie staat nu open.";

// The title of a conflict copy of the current document that a sync engine
// made, kept in the archive; and what the user is told about it.
inline constexpr std::string_view conflictCopyTitle = "Conflictversie";
inline constexpr std::string_view conflictCopyArchived =
    "Dit document is op twee computers tegelijk gewijzigd. De andere versie staat nu in het archief als "
    "“Conflictversie”.";

}  // namespace pagelark::texts
